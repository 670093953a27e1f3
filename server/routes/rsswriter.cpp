// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/rsswriter.h"

#include "suggestion.h"

#include <QXmlStreamWriter>
#include <functional>

namespace {

// Empty text still comes out as a start and an end tag (never <x/>), which is what a reader
// that searches for both tags needs.
void WriteText(QXmlStreamWriter &xml, const QString &name, const QString &text)
{
    xml.writeTextElement(name, XmlSafe(text));
}

void WriteOriginLink(QXmlStreamWriter &xml, const QString &path)
{
    xml.writeStartElement(QStringLiteral("link"));
    xml.writeEntityReference(QString::fromLatin1(OriginMark.substr(1, OriginMark.size() - 2)));
    xml.writeCharacters(path);
    xml.writeEndElement();
}

void WriteItem(QXmlStreamWriter &xml, const QString &title, const QString &link,
               const QString &description)
{
    xml.writeStartElement(QStringLiteral("item"));
    WriteText(xml, QStringLiteral("title"), title);
    WriteText(xml, QStringLiteral("link"), link);
    WriteText(xml, QStringLiteral("description"), description);
    xml.writeEndElement();
    xml.writeCharacters(QStringLiteral("\n"));
}

std::string Document(const ChannelSettings &channel, const QString &title,
                     const QString &description,
                     const std::function<void(QXmlStreamWriter &)> &items)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    // No indentation: the reader reads only the first 100000 characters after the channel
    // tag, and should find as many feeds there as it can. One line per item stays readable.
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("channel"));
    WriteText(xml, QStringLiteral("title"), title);
    if (channel.link.isEmpty())
        WriteOriginLink(xml, QStringLiteral("/"));
    else
        WriteText(xml, QStringLiteral("link"), channel.link);
    WriteText(xml, QStringLiteral("description"), description);
    xml.writeCharacters(QStringLiteral("\n"));
    items(xml);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes.toStdString();
}

} // namespace

std::string WriteFeedList(const ChannelSettings &channel, const QList<FeedRow> &shown)
{
    return Document(channel, channel.title, channel.description, [&](QXmlStreamWriter &xml) {
        xml.writeStartElement(QStringLiteral("item"));
        WriteText(xml, QStringLiteral("title"), QStringLiteral("+New in this directory"));
        WriteOriginLink(xml, QStringLiteral("/new.xml"));
        WriteText(xml, QStringLiteral("description"),
                  QStringLiteral("The feeds this directory listed last."));
        xml.writeEndElement();
        xml.writeCharacters(QStringLiteral("\n"));
        for (const FeedRow &feed : shown)
            WriteItem(xml, u'+' + feed.title, feed.address, feed.description);
    });
}

std::string WriteNewFeeds(const ChannelSettings &channel, const QList<FeedRow> &newest)
{
    return Document(channel, QStringLiteral("New in ") + channel.title,
                    QStringLiteral("The feeds this directory listed last, newest first."),
                    [&](QXmlStreamWriter &xml) {
                        for (const FeedRow &feed : newest)
                            WriteItem(xml, u'+' + feed.title, feed.address, feed.description);
                    });
}
