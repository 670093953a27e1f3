// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/feedexports.h"

#include "suggestion.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QXmlStreamWriter>

QString SiteOf(const QString &address)
{
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                        QUrl::RemoveUserInfo)
               .toString(QUrl::FullyEncoded) +
           u'/';
}

std::string WriteOpml(const ChannelSettings &channel, const QList<FeedRow> &feeds)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), XmlSafe(channel.title));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));
    xml.writeCharacters(QStringLiteral("\n"));
    for (const FeedRow &feed : feeds) {
        xml.writeEmptyElement(QStringLiteral("outline"));
        xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
        xml.writeAttribute(QStringLiteral("text"), XmlSafe(feed.title));
        xml.writeAttribute(QStringLiteral("title"), XmlSafe(feed.title));
        xml.writeAttribute(QStringLiteral("xmlUrl"), feed.address);
        if (const QString site = SiteOf(feed.address); !site.isEmpty())
            xml.writeAttribute(QStringLiteral("htmlUrl"), site);
        if (!feed.description.isEmpty())
            xml.writeAttribute(QStringLiteral("description"), XmlSafe(feed.description));
        xml.writeCharacters(QStringLiteral("\n"));
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes.toStdString();
}

std::string WriteFeedsJson(const ChannelSettings &channel, const QList<FeedRow> &feeds)
{
    QJsonArray list;
    for (const FeedRow &feed : feeds) {
        list.append(QJsonObject{
            {QStringLiteral("title"), feed.title},
            {QStringLiteral("description"), feed.description},
            {QStringLiteral("address"), feed.address},
            {QStringLiteral("site"), SiteOf(feed.address)},
            {QStringLiteral("added"),
             QDateTime::fromMSecsSinceEpoch(feed.approvedAt, Qt::UTC).toString(Qt::ISODate)},
        });
    }
    const QJsonObject document{{QStringLiteral("title"), channel.title},
                               {QStringLiteral("description"), channel.description},
                               {QStringLiteral("feeds"), list}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact).toStdString();
}
