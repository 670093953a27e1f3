// SPDX-License-Identifier: GPL-3.0-or-later
#include "xmlreference.h"

#include "core/textops.h"
#include "parsing/feedparser.h"

#include <QXmlStreamReader>

namespace {

// A longer document is still read to its end, since only the appending stops. With 501 items the
// list holds the first 500, and the channel fields are unaffected.
constexpr int MaxItems = 500;

// The argument is a copy, so the caller keeps its own text. Breaks are dropped without a space in
// their place: "a\r\nb" becomes "ab".
QString withoutLineBreaks(QString text)
{
    text.remove(u'\n');
    text.remove(u'\r');
    return text;
}

} // namespace

XmlReference ReadWithXmlReader(const QByteArray &document)
{
    XmlReference r;
    QXmlStreamReader xml(document);
    bool atom = false;
    bool inItem = false;
    bool seenItem = false;
    bool title = false, description = false, fallback = false, link = false;
    QString fallbackText;
    XmlReference::Item item;
    // The content text steps in only when no summary element was met. An empty summary still
    // counts as met, so it is not replaced by the content.
    const auto endItem = [&] {
        if (!description && fallback)
            item.description = fallbackText;
        if (r.items.size() < MaxItems)
            r.items << item;
        inItem = false;
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // An item is stored when its closing tag arrives. The names are compared with their
        // prefix, and the name looked for depends on whether the document turned out to be Atom.
        if (token == QXmlStreamReader::EndElement && inItem &&
            xml.qualifiedName() == (atom ? u"entry" : u"item")) {
            endItem();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.qualifiedName();
        // The format is settled before the first item, so the names compared cannot change halfway
        // through the document.
        if (!seenItem && !inItem && (name == u"feed") &&
            xml.namespaceUri() == u"http://www.w3.org/2005/Atom")
            atom = true;
        if (name == (atom ? u"entry" : u"item")) {
            inItem = seenItem = true;
            item = {};
            // The channel and the items share these flags. Without this reset, a channel title
            // already found would keep the item's own title from being stored.
            title = description = fallback = link = false;
            fallbackText.clear();
            continue;
        }
        if (seenItem && !inItem)
            continue; // between or after items
        QString *target = nullptr;
        bool *found = nullptr;
        if (name == u"title") {
            target = inItem ? &item.title : &r.channelTitle;
            found = &title;
        } else if (name == (atom ? (inItem ? u"summary" : u"subtitle") : u"description")) {
            target = inItem ? &item.description : &r.channelDescription;
            found = &description;
        } else if (atom && inItem && name == u"content") {
            // The content is kept apart because it may come before or after the summary. Which of
            // the two is used is decided in endItem.
            target = &fallbackText;
            found = &fallback;
        } else if (name == u"link") {
            QString *linkTarget = inItem ? &item.link : &r.channelLink;
            if (!atom) {
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                // An empty link element still marks the item as having a link. Later link elements
                // are read past but change nothing.
                if (!link) {
                    *linkTarget = text;
                    item.hasLink = item.hasLink || inItem;
                }
                link = true;
                continue;
            }
            const QStringView rel = xml.attributes().value(QLatin1String("rel"));
            // A missing rel gives a null view. A link with rel "self" leaves the flag unset, so an
            // alternate link after it is still taken.
            if (!link && (rel.isNull() || rel == u"alternate")) {
                *linkTarget = xml.attributes().value(QLatin1String("href")).toString();
                item.hasLink = item.hasLink || inItem;
                link = true;
            }
            continue;
        }
        if (!target)
            continue;
        // The text is read even when a value is already held. This moves the reader past the whole
        // element, so a tag inside it is not taken for a field of its own.
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        if (!*found)
            *target = text;
        *found = true;
    }
    // The loop also ends on a syntax error, so this flag tells a finished document from a broken
    // one. The fields may then be partly filled.
    r.wellFormed = !xml.hasError();
    return r;
}

// Compares the channel first, then the counts, then item by item, and returns at the first
// difference found.
QString DifferenceFromReference(const XmlReference &reference, const FeedParse &parse)
{
    if (!reference.wellFormed)
        return QStringLiteral("not well-formed");
    if (reference.items.isEmpty() && parse.entries.isEmpty())
        return {}; // without an item the reader reads no header
    // Only the reference is converted here, so the parse must already hold its channel title in
    // this form. An empty reference title is not compared at all.
    const QString title = UpperText(withoutLineBreaks(reference.channelTitle));
    if (!reference.channelTitle.isEmpty() && parse.channelTitle != title)
        return QStringLiteral("channel title: %1 / %2")
            .arg(parse.channelTitle.value_or(QString()), title);
    const QString channelDescription = parse.channelDescription.value_or(QString());
    if (channelDescription != withoutLineBreaks(reference.channelDescription))
        return QStringLiteral("channel description: %1").arg(channelDescription);
    if (parse.channelLink.value_or(QString()) != withoutLineBreaks(reference.channelLink))
        return QStringLiteral("channel link: %1").arg(parse.channelLink.value_or(QString()));
    // Equal counts make the indexing of entries in the loop below valid.
    if (parse.entries.size() != reference.items.size())
        return QStringLiteral("%1 entries, %2 items")
            .arg(parse.entries.size())
            .arg(reference.items.size());
    for (int i = 0; i < reference.items.size(); ++i) {
        const XmlReference::Item &item = reference.items[i];
        const QString title = withoutLineBreaks(item.title);
        const QString link = withoutLineBreaks(item.link);
        // The entry's text has a prefix before the title, three characters long when it starts
        // with a dot and two otherwise. The check of item also ties entry i to items[i], which is
        // read next.
        if (parse.entries[i].item != i ||
            parse.entries[i].text.mid(parse.entries[i].text.startsWith(u'.') ? 3 : 2) != title)
            return QStringLiteral("item %1 title: %2 / %3")
                .arg(i + 1)
                .arg(parse.entries[i].text, title);
        const FeedItem &read = parse.items[i];
        if (read.link != link)
            return QStringLiteral("item %1 link: %2 / %3").arg(i + 1).arg(read.link, link);
        // Breaks are removed from the item's own text before the ending is added, so the ending
        // keeps its breaks. A link element that was present but empty gives two breaks and nothing
        // after them.
        const QString description =
            withoutLineBreaks(item.description) +
            (!item.hasLink ? QStringLiteral("\r\n( no link )") : QStringLiteral("\r\n\r\n") + link);
        if (read.description() != description)
            return QStringLiteral("item %1 description: %2 / %3")
                .arg(i + 1)
                .arg(read.description().left(200), description.left(200));
    }
    return {};
}
