// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsedocuments.h"

#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>

namespace {

// More than ListedItems, so the podcast exercises the parser's limit: 500 entries listed out of
// 730.
constexpr int PodcastEpisodes = 730;
constexpr int ListedItems = 500;
constexpr qsizetype ShowNotesLength = 3000;
constexpr int OrdinaryItems = 50;
// Counted in characters; the generated page is plain ASCII, so it has as many bytes in UTF-8.
constexpr qsizetype NoFeedSize = 20 * 1000 * 1000;
constexpr qsizetype PieceSize = qsizetype(64) * 1024;

// A text of exactly length characters, different for every seed so nothing is shared.
QString filler(int seed, qsizetype length)
{
    static const QString words = QStringLiteral(
        "the council met on tuesday to discuss the new budget for roads and schools while "
        "residents asked about parking fees near the station and the river path ");
    // The words are the same for each seed; the number in front makes the texts differ.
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
    // The filler takes what the markup leaves, so the whole item has exactly length characters.
    // Item 1 at length 440: 74 before and 65 after leave 301 for the description. A length below
    // the markup's own size must not be passed.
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

// An episode as podcast hosts write them: a title with references, a short description in
// a CDATA section, the show notes in full as HTML in another, and the usual other elements.
QString episode(int i, qsizetype notesLength)
{
    QString notes = QStringLiteral("<h2>Episode %1</h2>").arg(i);
    // The size is checked before each paragraph, so the notes end up to one paragraph over.
    // Episode 1 at 3000: 18 for the heading, nine paragraphs of 306 and one of 307 make 3079. At
    // 30000 an episode takes 98 paragraphs, so i * 100 + paragraph stays clear of the next
    // episode's seeds; much longer notes would need a wider step.
    for (int paragraph = 1; notes.size() < notesLength; ++paragraph)
        notes += QStringLiteral("<p>") + filler(i * 100 + paragraph, 240) +
                 QStringLiteral(" <a href=\"https://talk.example/%1?ref=feed&amp;p=%2\">more</a>"
                                "</p>")
                     .arg(i)
                     .arg(paragraph);
    // arg() fills each %1 of the literal before the notes are joined on, so the long notes are not
    // searched for place markers. Inside CDATA the notes' tags and references remain plain text to
    // an XML reader; they must not contain the closing "]]>".
    return QStringLiteral("<item><title>Episode %1: the council&#8217;s roads &amp; schools"
                          "</title><link>https://talk.example/episodes/%1?utm_source=rss&amp;"
                          "utm_medium=rss</link><guid isPermaLink=\"false\">talk-%1</guid>"
                          "<pubDate>Mon, 07 Dec 2026 09:00:00 +0000</pubDate>"
                          "<description><![CDATA[<p>This week: roads, schools &amp; the river "
                          "path.</p>]]></description><content:encoded><![CDATA[")
               .arg(i) +
           notes +
           QStringLiteral("]]></content:encoded><enclosure url=\"https://talk.example/%1.mp3\" "
                          "length=\"48213512\" type=\"audio/mpeg\"/><itunes:duration>50:12"
                          "</itunes:duration><itunes:explicit>false</itunes:explicit></item>")
               .arg(i);
}

QString podcast(qsizetype notesLength)
{
    // The prefixes used below have to be declared here, or a namespace-aware reader stops with an
    // error.
    QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
        "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
        "xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>Council Talk</title>"
        "<atom:link href=\"https://talk.example/feed.xml\" rel=\"self\" "
        "type=\"application/rss+xml\"/><link>https://talk.example/</link>"
        "<description>Every meeting, talked through</description>"
        "<itunes:author>The Valley</itunes:author>");
    // Newest first, so a parser that stops after 500 items has seen episodes 730 to 231.
    for (int i = PodcastEpisodes; i >= 1; --i)
        text += episode(i, notesLength);
    return text + QStringLiteral("</channel></rss>");
}

QString largestFeed()
{
    return podcast(ShowNotesLength);
}

QString tenfoldFeed()
{
    return podcast(10 * ShowNotesLength);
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
QString webPage(qsizetype size)
{
    QString text = QStringLiteral("<html><head><title>Not a feed</title></head><body>");
    // The 20 characters held back cover the closing tags, which take 14. Paragraphs are 307 long,
    // so the page ends between 6 below and 300 above size.
    for (int i = 1; text.size() < size - 20; ++i)
        text += QStringLiteral("<p>") + filler(i, 300) + QStringLiteral("</p>");
    return text + QStringLiteral("</body></html>");
}

QString noFeed()
{
    // ParseDocument::make takes no arguments, so each size needs a function of its own.
    return webPage(NoFeedSize);
}

QString tenthOfNoFeed()
{
    return webPage(NoFeedSize / 10);
}

} // namespace

QList<ParseDocument> ParseDocuments()
{
    // The XML reader has no item limit and also pulls the channel's title, hence 731 titles
    // against 500 entries for the podcasts. The web pages list no entries but have one title, in
    // their head. PrintAims() looks up the keys "podcast" and "nofeed", and the names spell out
    // the counts, so change them together.
    return {
        {"podcast", "podcast: 730 episodes, notes", largestFeed, 30, 30, ListedItems,
         PodcastEpisodes + 1},
        {"podcast10", "podcast: 10x the notes", tenfoldFeed, 5, 5, ListedItems,
         PodcastEpisodes + 1},
        {"ordinary", "ordinary: 50 items", ordinaryFeed, 1000, 1000, OrdinaryItems,
         OrdinaryItems + 1},
        {"nofeed2", "no feed: 2 MB", tenthOfNoFeed, 20, 3, 0, 1},
        {"nofeed", "no feed: 20 MB", noFeed, 10, 1, 0, 1},
    };
}

QList<ParseDocument> ChosenDocuments(const QStringList &arguments)
{
    const QList<ParseDocument> all = ParseDocuments();
    // The first argument is the program itself.
    const QStringList keys = arguments.mid(1);
    QList<ParseDocument> chosen;
    QStringList known;
    for (const ParseDocument &document : all) {
        // Collects the keys of unchosen documents too, for the check and the usage line below.
        known << QLatin1String(document.key);
        if (keys.isEmpty() || keys.contains(known.last()))
            chosen << document;
    }
    // A single unknown key rejects the whole selection, even beside valid ones. Without keys this
    // holds trivially, so an empty result can only mean a usage error.
    const bool allKnown = std::all_of(keys.begin(), keys.end(),
                                      [&known](const QString &key) { return known.contains(key); });
    if (!allKnown) {
        QString usage = QStringLiteral("usage: ") + arguments.value(0);
        for (const QString &key : std::as_const(known))
            usage += QStringLiteral(" [") + key + u']';
        std::fprintf(stderr, "%s\n", qPrintable(usage));
        return {};
    }
    return chosen;
}

QList<QByteArray> PiecesOf(const QByteArray &bytes)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size(); at += PieceSize)
        pieces << bytes.mid(at, PieceSize);
    return pieces;
}

Pulled PullWithXmlReader(const QString &text)
{
    Pulled pulled;
    QXmlStreamReader xml(text);
    // A parse error also ends the loop, and what was pulled so far is returned; comparing the
    // title count with xmlTitles shows such a short read.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // The local name, without prefix: the podcast's atom:link counts as a link too, with empty
        // text.
        const QStringView name = xml.name();
        // readElementText() moves on to the matching end tag, so nested elements are not visited
        // again. IncludeChildElements takes in their text, where the default would raise an error.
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
    // between() has not run yet, so the caller must have everything set up for this first run.
    work();
    QList<double> ms;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        between();
        // Started after between(), so the setup is not part of the figure.
        timer.start();
        work();
        ms << double(timer.nsecsElapsed()) / 1e6;
    }
    return SpreadOf(ms);
}

void PrintParseTable(const char *caption, const char *ours, const char *ratio, const char *other,
                     const QList<ParseRow> &rows)
{
    std::printf("%s\n\n", caption);
    std::printf("| %-34s | %10s | %17s | %17s | %8s | %17s |\n", "document", "chars", ours,
                "XML reader", ratio, other);
    std::printf("|------------------------------------|-----------:|------------------:|"
                "------------------:|---------:|------------------:|\n");
    // Each figure is a median with the minimum in brackets. Medians of 2 ms for ours and 30 ms for
    // the XML reader print as 15.0x.
    for (const ParseRow &row : rows)
        std::printf("| %-34s | %10lld | %8.3f (%6.3f) | %8.3f (%6.3f) | %7.1fx | %8.3f (%6.3f) |\n",
                    row.name, static_cast<long long>(row.chars), row.ours.median, row.ours.min,
                    row.xml.median, row.xml.min, row.xml.median / row.ours.median, row.other.median,
                    row.other.min);
}

const ParseRow *RowOf(const QList<ParseRow> &rows, const char *key)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [key](const ParseRow &row) {
        // Compares the text, not the pointers. The row returned lies inside rows, so it is valid
        // only as long as that list is unchanged.
        return qstrcmp(row.key, key) == 0;
    });
    return found == rows.end() ? nullptr : &*found;
}

void PrintAims(const QList<ParseRow> &rows, const char *ours, double factor)
{
    for (const char *key : {"podcast", "nofeed"}) {
        // Documents left out on the command line have no row and are passed over. With factor 10,
        // 30 ms against 3 ms just meets the aim. The line is left open at its end, so the caller
        // has to finish it.
        if (const ParseRow *row = RowOf(rows, key))
            std::printf("\nAim on %s: %s at least %.0fx faster than the XML reader: %s.", row->name,
                        ours, factor,
                        row->xml.median >= factor * row->ours.median ? "met" : "MISSED");
    }
}
