// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsedocuments.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <algorithm>

namespace {

constexpr qsizetype KeptAfterChannel = 100000;
constexpr int LargestItems = 500;
constexpr int OrdinaryItems = 50;
constexpr qsizetype NoFeedSize = 20 * 1000 * 1000;
constexpr qsizetype PieceSize = 4096;
constexpr int MaxPieces = 1000;

// A text of exactly length characters, different for every seed so nothing is shared.
QString filler(int seed, qsizetype length)
{
    static const QString words = QStringLiteral(
        "the council met on tuesday to discuss the new budget for roads and schools while "
        "residents asked about parking fees near the station and the river path ");
    QString text = QStringLiteral("%1 ").arg(seed);
    while (text.size() < length)
        text += words;
    text.truncate(length);
    return text;
}

QString newsItem(int i, qsizetype length)
{
    const QString title = QStringLiteral("<item><title>Headline number %1 about the day's "
                                         "events</title><description>")
                              .arg(i);
    const QString link =
        QStringLiteral("</description><link>http://news.example.org/story/%1</link></item>").arg(i);
    return title + filler(i, length - title.size() - link.size()) + link;
}

QString channelHeader()
{
    return QStringLiteral("<title>Example News</title><link>http://news.example.org/</link>"
                          "<description>Every story of the day</description>");
}

QString feedPrologue()
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\">"
                          "<channel>");
}

// 100000 characters after the channel tag: the header and 500 items filling them exactly.
QString largestFeed()
{
    const QString header = channelHeader();
    const qsizetype room = KeptAfterChannel - header.size();
    QString text = feedPrologue() + header;
    for (int i = 1; i <= LargestItems; ++i) {
        const qsizetype length = room / LargestItems + (i <= room % LargestItems ? 1 : 0);
        text += newsItem(i, length);
    }
    return text + QStringLiteral("</channel></rss>");
}

// Titles of about 40 characters, descriptions of about 300, a link each.
QString ordinaryFeed()
{
    QString text = feedPrologue() + channelHeader();
    for (int i = 1; i <= OrdinaryItems; ++i)
        text += newsItem(i, 440);
    return text + QStringLiteral("</channel></rss>");
}

// A well-formed web page, so the XML reader has to go through all of it too.
QString noFeed()
{
    QString text = QStringLiteral("<html><head><title>Not a feed</title></head><body>");
    for (int i = 1; text.size() < NoFeedSize - 20; ++i)
        text += QStringLiteral("<p>") + filler(i, 300) + QStringLiteral("</p>");
    return text + QStringLiteral("</body></html>");
}

} // namespace

QList<ParseDocument> ParseDocuments()
{
    return {
        {"largest", "largest: 100000 chars, 500 items", largestFeed, 300, 300, LargestItems},
        {"ordinary", "ordinary: 50 items", ordinaryFeed, 1000, 1000, OrdinaryItems},
        {"nofeed", "no feed: 20 MB", noFeed, 10, 1, 0},
    };
}

QList<ParseDocument> ChosenDocuments(const QStringList &arguments)
{
    QList<ParseDocument> chosen;
    for (const ParseDocument &document : ParseDocuments()) {
        if (arguments.isEmpty() || arguments.contains(QLatin1String(document.key)))
            chosen << document;
    }
    return chosen;
}

QStringList PiecesOf(const QString &text)
{
    const qsizetype size = std::max(PieceSize, (text.size() + MaxPieces - 1) / MaxPieces);
    QStringList pieces;
    for (qsizetype at = 0; at < text.size(); at += size)
        pieces << text.mid(at, size);
    return pieces;
}

Pulled PullWithXmlReader(const QString &text)
{
    Pulled pulled;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"title")
            pulled.titles << xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (name == u"description")
            pulled.descriptions << xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else if (name == u"link")
            pulled.links << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    return pulled;
}

Spread TimeRuns(int runs, const std::function<void()> &work, const std::function<void()> &between)
{
    work();
    QList<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        between();
        timer.start();
        work();
        ms << double(timer.nsecsElapsed()) / 1e6;
    }
    return SpreadOf(ms);
}
