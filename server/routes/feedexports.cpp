// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/feedexports.h"

#include "suggestion.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

// What the writer has written is moved on in pieces of about this size, so the text is never
// held twice.
constexpr qsizetype FlushBytes = 1 << 16;

// A value as JSON text, escaped by QJsonDocument.
std::string JsonValue(const QJsonValue &value)
{
    // QJsonDocument takes only an array or an object at its top, so the value goes in as the one
    // element of an array and the two brackets are cut off again: ["a"] becomes "a".
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2).toStdString();
}

} // namespace

QString SiteOf(const QString &address)
{
    return SiteOf(QUrl(address));
}

QString SiteOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                        QUrl::RemoveUserInfo)
               .toString(QUrl::FullyEncoded) +
           u'/';
}

OpmlWriter::OpmlWriter(const ChannelSettings &channel)
{
    // The XML writer sends its text straight to this device, so it has to be open before the first
    // write.
    buffer.open(QIODevice::WriteOnly);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), XmlSafe(channel.title));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));
    xml.writeCharacters(QStringLiteral("\n"));
}

void OpmlWriter::add(const FeedRow &feed, const QString &site)
{
    // The attributes must follow directly, as the writer takes them only while this tag is still
    // open.
    xml.writeEmptyElement(QStringLiteral("outline"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("text"), XmlSafe(feed.title));
    xml.writeAttribute(QStringLiteral("title"), XmlSafe(feed.title));
    xml.writeAttribute(QStringLiteral("xmlUrl"), feed.address);
    if (!site.isEmpty())
        xml.writeAttribute(QStringLiteral("htmlUrl"), site);
    if (!feed.description.isEmpty())
        xml.writeAttribute(QStringLiteral("description"), XmlSafe(feed.description));
    // The element is closed by what comes next, so it is whole only then.
    xml.writeCharacters(QStringLiteral("\n"));
    if (pending.size() >= FlushBytes)
        flush();
}

void OpmlWriter::flush()
{
    text.append(pending.constData(), std::size_t(pending.size()));
    pending.clear();
    // Clearing the array does not move the buffer's position; without the seek the next write
    // would land at the old offset, past the end of the emptied array.
    buffer.seek(0);
}

std::string OpmlWriter::finish()
{
    // Closes body, then opml; the head was closed in the constructor.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    flush();
    // The text is moved out, so this is the last call on a writer.
    return std::move(text);
}

FeedsJsonWriter::FeedsJsonWriter(const ChannelSettings &channel)
{
    // QJsonObject writes its keys sorted: the same order here.
    text = "{\"description\":" + JsonValue(channel.description) + ",\"feeds\":[";
    // Rendered now and kept, so finish() needs no channel settings.
    end = "],\"title\":" + JsonValue(channel.title) + '}';
}

void FeedsJsonWriter::add(const FeedRow &feed, const QString &site)
{
    // The comma goes before each feed but the first, so a list without feeds still ends as valid
    // JSON, with "feeds":[].
    if (!first)
        text += ',';
    first = false;
    // The order of the pairs here has no effect on the output, since QJsonObject sorts them by
    // key.
    const QJsonObject object{
        {QStringLiteral("title"), feed.title},
        {QStringLiteral("description"), feed.description},
        {QStringLiteral("address"), feed.address},
        {QStringLiteral("site"), site},
        {QStringLiteral("added"),
         QDateTime::fromMSecsSinceEpoch(feed.approvedAt, Qt::UTC).toString(Qt::ISODate)},
    };
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    text.append(json.constData(), std::size_t(json.size()));
}

std::string FeedsJsonWriter::finish()
{
    text += end;
    return std::move(text);
}
