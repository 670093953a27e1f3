// SPDX-License-Identifier: GPL-3.0-or-later
#include "feeds.h"

#include <iterator>

namespace {

// Deterministic filler words, so runs are comparable.
QByteArray words(int seed, int length)
{
    static const char *const Vocabulary[] = {
        "council", "river",  "market", "report",  "weather", "season", "station", "harbour",
        "school",  "budget", "league", "village", "bridge",  "museum", "record",  "festival",
    };
    constexpr int VocabularySize = int(std::size(Vocabulary));
    QByteArray text;
    unsigned state = unsigned(seed) * 2654435761u + 1;
    while (text.size() < length) {
        state = state * 1103515245u + 12345u;
        if (!text.isEmpty())
            text += ' ';
        text += Vocabulary[(state >> 16) % VocabularySize];
    }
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
        feed += "<item>\n<title>" + number + ' ' + words(i, 56) + "</title>\n";
        feed += "<link>http://news.example/story/" + number + ".html</link>\n";
        if (descriptionLength > 0)
            feed += "<description>" + words(i + 100000, descriptionLength) + "</description>\n";
        feed += "</item>\n";
    }
    feed += "</channel>\n</rss>\n";
    return feed;
}

QByteArray DirectoryList(int entries)
{
    QByteArray list = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\">\n<channel>\n"
                      "<title>Feed directory</title>\n"
                      "<description>Feeds to read</description>\n";
    for (int i = 1; i <= entries; ++i) {
        const QByteArray number = QByteArray::number(i);
        list += "<item><title>+" + words(i, 24) + "</title><link>http://feeds.example/" + number +
                ".xml</link><description>" + words(i + 500, 80) + "</description></item>\n";
    }
    list += "</channel>\n</rss>\n";
    return list;
}
