// How long a parse takes: the whole ParseText (joining the pieces, the item tables, the list
// and the other controls, offscreen) and the text work alone (ParseFeed), against
// QXmlStreamReader only pulling the title, description and link elements out of the same
// document. Three documents: the largest the parser can meet (100000 characters after the
// channel tag holding 500 items), an ordinary feed of 50 items, and a 20 MB answer that is
// no feed.

#include "core/readerstate.h"
#include "core/settings.h"
#include "parsing/feedparser.h"
#include "retrieval/winsock.h"
#include "stats.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QXmlStreamReader>
#include <cstdio>
#include <functional>

namespace {

constexpr qsizetype KeptAfterChannel = 100000;
constexpr int LargestItems = 500;
constexpr int OrdinaryItems = 50;
constexpr qsizetype NoFeedSize = 20 * 1000 * 1000;
constexpr qsizetype PieceSize = 4096;
constexpr int MaxPieces = 1000;
constexpr double AimTextWorkFactor = 5.0;

struct Document
{
    const char *key; // to pick documents on the command line
    const char *name;
    QString (*make)();
    int runs;
    int windowRuns; // the whole ParseText lays out Text4, slow for a 20 MB text
    int entries;    // what the parse must list, so a fast figure is not a wrong one
};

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

// The capture's pieces: network-sized, but never more than the 1000 slots.
QStringList piecesOf(const QString &text)
{
    const qsizetype size = std::max(PieceSize, (text.size() + MaxPieces - 1) / MaxPieces);
    QStringList pieces;
    for (qsizetype at = 0; at < text.size(); at += size)
        pieces << text.mid(at, size);
    return pieces;
}

// What the XML reader must at least do to match the parser: pull every title, description
// and link out of the document.
struct Pulled
{
    QStringList titles;
    QStringList descriptions;
    QStringList links;
};

Pulled pullWithXmlReader(const QString &text)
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

// A first run that is not counted (the first parse of a channel differs from the ones after
// it), then the counted runs; between runs whatever has to be set up again.
Spread timeRuns(
    int runs, const std::function<void()> &work, const std::function<void()> &between = [] {})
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

Platform benchPlatform()
{
    Platform p;
    p.makeClient = [](QObject *parent) {
        return new Winsock(parent);
    };
    p.startProgram = [](const QString &, const QStringList &) {
    };
    p.messageBox = [](QWidget *, const QString &, const QString &) {
    };
    p.beep = [] {
    };
    p.endProgram = [] {
    };
    return p;
}

struct Row
{
    const char *name;
    qsizetype chars;
    Spread whole;
    Spread textWork;
    Spread xml;
    Spread events; // the event loop's work after a whole ParseText
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const Document documents[] = {
        {"largest", "largest: 100000 chars, 500 items", largestFeed, 300, 300, LargestItems},
        {"ordinary", "ordinary: 50 items", ordinaryFeed, 1000, 1000, OrdinaryItems},
        {"nofeed", "no feed: 20 MB", noFeed, 10, 1, 0},
    };
    const QStringList chosen = QApplication::arguments().mid(1);

    QList<Row> rows;
    for (const Document &document : documents) {
        if (!chosen.isEmpty() && !chosen.contains(QLatin1String(document.key)))
            continue;
        const QString text = document.make();
        Row row{document.name, text.size(), {}, {}, {}, {}};

        // The whole parse, through a shown window, as the reader runs it when a server
        // closes. Painting and layout run between the runs, outside the figure.
        ReaderState state;
        Form1 form(state, Settings{}, benchPlatform());
        form.show();
        const QStringList pieces = piecesOf(text);
        QList<double> eventsMs;
        QElapsedTimer events;
        const auto capture = [&] {
            // The list lays out its entries and the window paints in the event loop, after
            // the parse: measured apart, as the wait that follows a parse.
            events.start();
            QApplication::processEvents();
            eventsMs << double(events.nsecsElapsed()) / 1e6;
            for (int i = 0; i < pieces.size(); ++i)
                state.ChunkStore[i + 1] = pieces[i];
            state.ChunkCount = pieces.size();
        };
        capture();
        row.whole = timeRuns(
            document.windowRuns, [&] { form.ParseText(); }, capture);
        capture();
        eventsMs.remove(0, 2); // before any parse, and after the uncounted one
        row.events = SpreadOf(eventsMs);
        const auto *list = form.findChild<ListBox *>(QStringLiteral("List1"));
        if (list->count() != document.entries) {
            std::fprintf(stderr, "%s: ParseText listed %d entries, not %d\n", document.name,
                         list->count(), document.entries);
            return 1;
        }

        // The text work alone, on the joined text.
        ReaderState plain;
        int listed = 0;
        row.textWork = timeRuns(document.runs, [&] {
            listed = int(ParseFeed(text, plain, QString(), true).entries.size());
        });
        if (listed != document.entries) {
            std::fprintf(stderr, "%s: ParseFeed listed %d entries\n", document.name, listed);
            return 1;
        }

        int titles = 0;
        row.xml =
            timeRuns(document.runs, [&] { titles = int(pullWithXmlReader(text).titles.size()); });
        const int expectedTitles = document.entries ? document.entries + 1 : 1; // + channel
        if (titles != expectedTitles) {
            std::fprintf(stderr, "%s: the XML reader pulled %d titles\n", document.name, titles);
            return 1;
        }
        rows << row;
        std::fflush(stdout);
    }
    if (rows.isEmpty()) {
        std::fprintf(stderr, "usage: bench_parse [largest] [ordinary] [nofeed]\n");
        return 1;
    }

    std::printf("Parse times in ms, median (min) of repeated runs, offscreen. Ratios: the XML "
                "reader's median over ours.\n\n");
    std::printf("| %-34s | %10s | %17s | %17s | %17s | %8s | %8s | %17s |\n", "document", "chars",
                "ParseText", "text work", "XML reader", "XML/PT", "XML/TW", "events after PT");
    std::printf("|------------------------------------|-----------:|------------------:|"
                "------------------:|------------------:|---------:|---------:|"
                "------------------:|\n");
    for (const Row &row : rows)
        std::printf("| %-34s | %10lld | %8.3f (%6.3f) | %8.3f (%6.3f) | %8.3f (%6.3f) | %7.1fx |"
                    " %7.1fx | %8.3f (%6.3f) |\n",
                    row.name, static_cast<long long>(row.chars), row.whole.median, row.whole.min,
                    row.textWork.median, row.textWork.min, row.xml.median, row.xml.min,
                    row.xml.median / row.whole.median, row.xml.median / row.textWork.median,
                    row.events.median, row.events.min);

    if (rows.first().name != documents[0].name)
        return 0;
    const Row &largest = rows.first();
    const bool wholeFaster = largest.whole.median < largest.xml.median;
    const bool textWorkFaster = largest.xml.median >= AimTextWorkFactor * largest.textWork.median;
    std::printf("\nAims on the largest document: whole ParseText faster than the XML reader: "
                "%s; text work at least %.0fx faster: %s.\n",
                wholeFaster ? "met" : "MISSED", AimTextWorkFactor,
                textWorkFaster ? "met" : "MISSED");
    // Missed aims are reported, not failed: figures on a busy machine vary.
    return 0;
}
