// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/opml.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <optional>

namespace {

// Converts between OPML bytes and a flat list of feeds. Reading is one pass over the XML tokens: a
// stack of open outlines and a list of folder titles move together, so that a feed's group can be
// joined from the folders around it when its start tag is met. Any refusal goes through one lambda
// that empties the list, so a caller gets all the feeds or none. Writing gathers the feeds by
// group first, then walks them in order and passes each text through xmlSafe. A group "Tech /
// Linux" becomes one folder of that title, not two nested ones, and reads back as the same group.
constexpr qsizetype MaxFolderDepth = 64;

// Readers disagree on the case of xmlUrl and htmlUrl ("xmlURL", "xmlurl").
QString attribute(const QXmlStreamAttributes &attributes, QLatin1String name)
{
    // The first attribute that matches wins. Trimming makes a value of nothing but white space
    // count as missing, which decides below whether an outline is a feed or a folder.
    for (const QXmlStreamAttribute &attribute : attributes) {
        if (attribute.name().compare(name, Qt::CaseInsensitive) == 0)
            return attribute.value().toString().trimmed();
    }
    return {};
}

// What a browser hands over or a reader writes: http and https, and the feed: forms
// (feed://host/path, feed:https://host/path).
bool isFeedAddress(const QString &address)
{
    QString text = address;
    if (text.startsWith(QLatin1String("feed:"), Qt::CaseInsensitive)) {
        text = text.mid(5);
        if (text.startsWith(QLatin1String("//")))
            text.prepend(QLatin1String("http:"));
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

QString lineError(const QXmlStreamReader &xml, const QString &what)
{
    return QStringLiteral("line %1: ").arg(xml.lineNumber()) + what;
}

// Leaves out the characters XML 1.0 cannot carry (controls, lone surrogates, U+FFFE and
// U+FFFF): QXmlStreamWriter writes them as they are, and the file would not read back.
QString xmlSafe(const QString &text)
{
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A whole pair is one character beyond U+FFFF and is kept; ++i steps over its second half.
        // A half that gets past this test stands alone and is dropped below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            safe += c;
            safe += text.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        if (c.isSurrogate() || u == 0xFFFE || u == 0xFFFF ||
            (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r'))
            continue;
        safe += c;
    }
    return safe;
}

void writeFeed(QXmlStreamWriter &xml, const OpmlOutline &outline)
{
    // A feed without a title is listed under its address, so the outline is never written with an
    // empty text for that reason.
    const QString title = xmlSafe(outline.title.isEmpty() ? outline.address : outline.title);
    // The element has to be started first: the writer adds each attribute that follows to it, and
    // closes it by itself, so no writeEndElement belongs here.
    xml.writeEmptyElement(QStringLiteral("outline"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("text"), title);
    xml.writeAttribute(QStringLiteral("title"), title);
    xml.writeAttribute(QStringLiteral("xmlUrl"), xmlSafe(outline.address));
    if (!outline.siteLink.isEmpty())
        xml.writeAttribute(QStringLiteral("htmlUrl"), xmlSafe(outline.siteLink));
}

} // namespace

OpmlRead ReadOpml(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    OpmlRead read;
    QSet<QString> seen;
    // For each open <outline>: the folder title it adds to the path, or nothing for a feed.
    QList<std::optional<QString>> open;
    QStringList folders;
    qsizetype depth = 0;
    bool inBody = false;
    bool sawBody = false;

    // Drops the feeds gathered so far and returns a copy of the result, with the line the reader
    // has reached.
    auto fail = [&](const QString &what) {
        read.outlines.clear();
        read.error = lineError(xml, what);
        return read;
    };

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            // Tests whether the entry holds a value, not whether the title is empty: an untitled
            // folder also put an entry in folders, and it must come off again.
            if (inBody && xml.name() == QLatin1String("outline") && !open.isEmpty()) {
                if (open.takeLast())
                    folders.removeLast();
            } else if (inBody && depth == 1 && xml.name() == QLatin1String("body")) {
                inBody = false;
            }
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth == 1) {
            if (xml.name() != QLatin1String("opml"))
                return fail(QStringLiteral("this is not an OPML file: it starts with <%1>")
                                .arg(xml.name().toString()));
            continue;
        }
        if (depth == 2 && xml.name() == QLatin1String("body")) {
            inBody = sawBody = true;
            continue;
        }
        if (!inBody || xml.name() != QLatin1String("outline")) {
            // The head, and anything else a writer put in: none of it names a feed.
            xml.skipCurrentElement();
            // skipCurrentElement has consumed the matching end tag, so the EndElement branch will
            // not see it and the depth is taken back here.
            --depth;
            continue;
        }

        const QXmlStreamAttributes attributes = xml.attributes();
        QString title = attribute(attributes, QLatin1String("text"));
        if (title.isEmpty())
            title = attribute(attributes, QLatin1String("title"));
        const QString address = attribute(attributes, QLatin1String("xmlUrl"));
        // An untitled folder counts towards the depth too. With 64 folders open, the next outline
        // without an address is refused, even if it would hold nothing.
        if (address.isEmpty()) {
            // A folder, or a separator or note (passed over: it holds no feed).
            if (folders.size() >= MaxFolderDepth)
                return fail(QStringLiteral("folders are nested more than %1 deep")
                                .arg(MaxFolderDepth));
            open.append(title);
            folders.append(title);
            continue;
        }
        // Pushed before the checks below, because a repeated address leaves through continue and
        // its end tag still pops one entry. Outlines inside a feed get the group of the folders
        // around it.
        open.append(std::nullopt);
        if (!isFeedAddress(address))
            return fail(QStringLiteral("the outline \"%1\" has the address \"%2\", which is not an "
                                       "http, https or feed: address")
                            .arg(title, address.left(200)));
        // Compared as written, so two spellings of one address count as two feeds. Repeats are
        // dropped before the limit is tested and do not use it up.
        if (seen.contains(address))
            continue;
        if (read.outlines.size() >= MaxOpmlFeeds)
            return fail(QStringLiteral("the file lists more than %1 feeds").arg(MaxOpmlFeeds));
        seen.insert(address);
        QStringList path;
        // Untitled folders are left out of the path: "Tech", "", "Linux" gives "Tech / Linux".
        for (const QString &folder : std::as_const(folders)) {
            if (!folder.isEmpty())
                path << folder;
        }
        read.outlines.append({title, address, attribute(attributes, QLatin1String("htmlUrl")),
                              path.join(QLatin1String(" / "))});
    }
    // The loop also ends on an XML error, so this comes before the test for a body: a file broken
    // off early is reported as broken, not as lacking its <body>.
    if (xml.hasError())
        return fail(xml.errorString());
    if (!sawBody)
        return fail(QStringLiteral("the OPML file has no <body>"));
    return read;
}

QByteArray WriteOpml(const QList<OpmlOutline> &outlines, const QString &documentTitle,
                     const QDateTime &created)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), xmlSafe(documentTitle));
    // RFC 822 with the day's name, as OPML 2.0 shows it (Qt's RFC 2822 form leaves it out).
    xml.writeTextElement(QStringLiteral("dateCreated"),
                         QLocale::c().toString(created.toUTC(),
                                               QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));

    // Holds pointers into outlines, which stays unchanged for the whole call.
    QHash<QString, QList<const OpmlOutline *>> byGroup;
    for (const OpmlOutline &outline : outlines)
        byGroup[outline.group].append(&outline);
    QSet<QString> written;
    for (const OpmlOutline &outline : outlines) {
        if (outline.group.isEmpty()) {
            writeFeed(xml, outline);
            continue;
        }
        // The group's first feed has already written all its members. Feeds A (group X), B (no
        // group) and C (group X) come out as X with A and C, then B.
        if (written.contains(outline.group))
            continue;
        written.insert(outline.group);
        xml.writeStartElement(QStringLiteral("outline"));
        xml.writeAttribute(QStringLiteral("text"), xmlSafe(outline.group));
        xml.writeAttribute(QStringLiteral("title"), xmlSafe(outline.group));
        for (const OpmlOutline *member : std::as_const(byGroup[outline.group]))
            writeFeed(xml, *member);
        xml.writeEndElement();
    }
    // Also closes body and opml, which are still open here.
    xml.writeEndDocument();
    return bytes;
}
