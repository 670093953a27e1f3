// SPDX-License-Identifier: GPL-3.0-or-later
#include "feeds.h"

#include <QDateTime>
#include <iterator>

namespace {

// Deterministic filler words, so runs are comparable.
QByteArray words(int seed, int length)
{
    // The words hold no markup characters, so the text goes into XML unescaped; keep & and < out
    // of new ones.
    static const char *const Vocabulary[] = {
        "council", "river",  "market", "report",  "weather", "season", "station", "harbour",
        "school",  "budget", "league", "village", "bridge",  "museum", "record",  "festival",
    };
    constexpr int VocabularySize = int(std::size(Vocabulary));
    QByteArray text;
    // Unsigned arithmetic wraps instead of overflowing, so a seed gives the same text in each run.
    // The + 1 makes seed 0 start from state 1.
    unsigned state = unsigned(seed) * 2654435761u + 1;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        if (!text.isEmpty())
            text += ' ';
        // The lowest bits of such a generator repeat after a few steps, so the index comes from
        // bit 16 up. Seed 0: state 1 becomes 1103527590, shifted 16838, modulo 16 gives 6,
        // "station".
        text += Vocabulary[(state >> 16) % VocabularySize];
    }
    // The loop may run past length, so the cut can fall inside a word; length 0 gives an empty
    // text.
    text.truncate(length);
    return text;
}

} // namespace

QByteArray NewsFeed(int items, int descriptionLength)
{
    QByteArray feed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<rss version=\"2.0\">\n<channel>\n"
                      "<title>Evening News</title>\n"
                      "<link>http://news.example/</link>\n"
                      "<description>The day's news from the valley</description>\n";
    for (int i = 1; i <= items; ++i) {
        const QByteArray number = QByteArray::number(i);
        // The leading number keeps titles distinct even where the filler words coincide.
        feed += "<item>\n<title>" + number + ' ' + words(i, 56) + "</title>\n";
        feed += "<link>http://news.example/story/" + number + ".html</link>\n";
        if (descriptionLength > 0)
            feed += "<description>" + words(i + 100000, descriptionLength) + "</description>\n";
        feed += "</item>\n";
    }
    feed += "</channel>\n</rss>\n";
    return feed;
}

QByteArray SiteFeed(int feed, int newest, int items)
{
    const QByteArray site = "http://site-" + QByteArray::number(feed) + ".example/";
    QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<rss version=\"2.0\">\n<channel>\n<title>Site " +
                          QByteArray::number(feed) + " news</title>\n<link>" + site +
                          "</link>\n<description>" + words(feed, 60) + "</description>\n";
    // Story n went out n hours after the first of December 2026.
    const QDateTime first(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
    // With newest 100 and items 20 this lists stories 100 down to 81; with newest 3 and items 5 it
    // stops after story 1.
    for (int n = newest; n > newest - items && n > 0; --n) {
        const QByteArray story = site + "story/" + QByteArray::number(n) + ".html";
        // The seed depends on feed and story alone, so a story keeps its text when newest moves
        // on. The product must fit an int, which limits feed to about 21000.
        const int seed = feed * 100003 + n;
        // The link doubles as guid. Story 25 is dated 02 Dec 2026 01:00:00 +0000.
        document += "<item>\n<title>" + words(seed, 60) + "</title>\n<link>" + story +
                    "</link>\n<guid>" + story + "</guid>\n<pubDate>" +
                    first.addSecs(qint64(n) * 3600).toString(Qt::RFC2822Date).toLatin1() +
                    "</pubDate>\n<description>" + words(seed + 7, 300) + "</description>\n</item>\n";
    }
    document += "</channel>\n</rss>\n";
    return document;
}

QByteArray DirectoryList(int entries)
{
    QByteArray list = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\">\n<channel>\n"
                      "<title>Feed directory</title>\n"
                      "<description>Feeds to read</description>\n";
    for (int i = 1; i <= entries; ++i) {
        const QByteArray number = QByteArray::number(i);
        // Title and description seeds stay apart for up to 500 entries.
        list += "<item><title>+" + words(i, 24) + "</title><link>http://feeds.example/" + number +
                ".xml</link><description>" + words(i + 500, 80) + "</description></item>\n";
    }
    list += "</channel>\n</rss>\n";
    return list;
}
