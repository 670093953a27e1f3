// SPDX-License-Identifier: GPL-3.0-or-later
// A small scanner of the tags in a page's head rather than an HTML parser: the head is all
// it reads and <link> and <base> are all it looks for, which a scan reads the way browsers
// do (any case, any quotes or none, attributes in any order, line breaks or none between
// them). Debian's Qt has no HTML tokenizer outside the widgets' rich-text import, which
// drops <link>, and the XML reader stops at the first void tag of an HTML page.

#include "parsing/discovery.h"

#include <algorithm>

#include <QStringList>

namespace {

struct Tag
{
    QString name; // lower case
    QList<std::pair<QString, QString>> attributes; // names lower case, values as written

    QString value(QStringView attribute) const
    {
        for (const auto &[name, text] : attributes)
            if (name == attribute)
                return text;
        return {};
    }
};

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The few character references an address or a type carries in practice.
QString unescaped(QString text)
{
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&#x2F;"), QStringLiteral("/"), Qt::CaseInsensitive);
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseInsensitive);
    return text;
}

// Reads the tag whose "<" is at page[at]; moves at past its ">".
Tag readTag(QStringView page, qsizetype &at)
{
    Tag tag;
    qsizetype i = at + 1;
    if (i < page.size() && page[i] == u'/')
        ++i;
    const qsizetype nameStart = i;
    while (i < page.size() && !isSpace(page[i]) && page[i] != u'>' && page[i] != u'/')
        ++i;
    tag.name = page.sliced(nameStart, i - nameStart).toString().toLower();
    if (page[at + 1] == u'/')
        tag.name.prepend(u'/');
    while (i < page.size() && page[i] != u'>') {
        if (isSpace(page[i]) || page[i] == u'/') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < page.size() && !isSpace(page[i]) && page[i] != u'=' && page[i] != u'>' &&
               page[i] != u'/')
            ++i;
        const QString name = page.sliced(start, i - start).toString().toLower();
        while (i < page.size() && isSpace(page[i]))
            ++i;
        QString value;
        if (i < page.size() && page[i] == u'=') {
            ++i;
            while (i < page.size() && isSpace(page[i]))
                ++i;
            if (i < page.size() && (page[i] == u'"' || page[i] == u'\'')) {
                const QChar quote = page[i];
                const qsizetype end = page.indexOf(quote, i + 1);
                const qsizetype stop = end < 0 ? page.size() : end;
                value = page.sliced(i + 1, stop - i - 1).toString();
                i = end < 0 ? page.size() : end + 1;
            } else {
                const qsizetype valueStart = i;
                while (i < page.size() && !isSpace(page[i]) && page[i] != u'>')
                    ++i;
                value = page.sliced(valueStart, i - valueStart).toString();
            }
        } else if (name.isEmpty()) {
            ++i; // a stray character
            continue;
        }
        tag.attributes.append({name, unescaped(value)});
    }
    at = i < page.size() ? i + 1 : page.size();
    return tag;
}

bool isFeedLink(const Tag &tag)
{
    const QStringList rel = tag.value(u"rel").toLower().split(u' ', Qt::SkipEmptyParts);
    if (!rel.contains(QStringLiteral("alternate")))
        return false;
    // "application/rss+xml; charset=utf-8" names the same type.
    const QString type = tag.value(u"type").section(u';', 0, 0).trimmed().toLower();
    return type == u"application/rss+xml" || type == u"application/atom+xml" ||
           type == u"application/rdf+xml";
}

} // namespace

std::optional<QUrl> DiscoveredFeed(QStringView page, const QUrl &pageAddress)
{
    // A feed's link stands in the page's head, near its start; searching tens of megabytes
    // of a page that is no feed for one would hold the window.
    constexpr qsizetype Reach = qsizetype(1) << 20;
    page = page.first(std::min(page.size(), Reach));
    const qsizetype head = page.indexOf(u"<head", 0, Qt::CaseInsensitive);
    if (head < 0)
        return std::nullopt;
    QUrl base = pageAddress;
    qsizetype at = head;
    while (at < page.size()) {
        at = page.indexOf(u'<', at);
        if (at < 0 || at + 1 >= page.size())
            break;
        // A commented-out link is not there.
        if (page.sliced(at).startsWith(u"<!--")) {
            const qsizetype end = page.indexOf(u"-->", at + 4);
            if (end < 0)
                break;
            at = end + 3;
            continue;
        }
        const Tag tag = readTag(page, at);
        if (tag.name == u"/head" || tag.name == u"body")
            break;
        if (tag.name == u"script" || tag.name == u"style") {
            // Their text is not markup.
            const qsizetype end =
                page.indexOf(QStringLiteral("</") + tag.name, at, Qt::CaseInsensitive);
            if (end < 0)
                break;
            at = end;
            continue;
        }
        if (tag.name == u"base" && !tag.value(u"href").trimmed().isEmpty()) {
            base = pageAddress.resolved(QUrl(tag.value(u"href").trimmed()));
            continue;
        }
        if (tag.name != u"link" || !isFeedLink(tag))
            continue;
        const QString href = tag.value(u"href").trimmed();
        if (href.isEmpty())
            continue;
        const QUrl feed = base.resolved(QUrl(href));
        if (feed.isValid())
            return feed;
    }
    return std::nullopt;
}
