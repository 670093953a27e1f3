// SPDX-License-Identifier: GPL-3.0-or-later
// Showing one description: the longest show notes of the podcast documents, and the items a
// hostile feed can send (deep tables, endless words, megabytes of text or title), through the
// description view, laid out at the window's width.

#include "parsedocuments.h"
#include "parsing/feedparser.h"
#include "window/descriptionview.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QXmlStreamReader>
#include <cstdio>

namespace {

// The longest content:encoded of the document, as the parser hands descriptions over.
QString LongestNotes(const QString &feed)
{
    QString longest;
    QXmlStreamReader xml(feed);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"encoded")
            continue;
        QString notes = xml.readElementText();
        if (notes.size() > longest.size())
            longest = std::move(notes);
    }
    return longest;
}

// A description as a feed's tag holds it, escaped, decoded when the item is shown as the
// parse's values are.
FeedText Written(const QString &value, TextFormat stated)
{
    FeedText text;
    text.answer = QStringLiteral("<x>") + value.toHtmlEscaped() + QStringLiteral("</x>");
    text.tagStart = 0;
    text.tagLength = 3;
    text.start = 3;
    text.length = text.answer.size() - 7;
    text.stated = stated;
    return text;
}

FeedItem Item(const QString &title, const QString &body, TextFormat stated)
{
    FeedItem item;
    item.title = title;
    item.link = QStringLiteral("https://example.org/item");
    item.body = Written(body, stated);
    return item;
}

QString NestedTables(int depth)
{
    return QStringLiteral("<table><tr><td>").repeated(depth) + QStringLiteral("deep") +
           QStringLiteral("</td></tr></table>").repeated(depth);
}

QString Filled(const QString &piece, qsizetype size)
{
    return piece.repeated(size / piece.size() + 1).left(size);
}

constexpr qsizetype KB = 1024;
constexpr qsizetype MB = 1024 * KB;

struct HostileItem
{
    const char *key; // to pick cases on the command line
    const char *name;
    FeedItem (*make)();
};

QList<HostileItem> HostileItems()
{
    return {
        {"tables30", "tables nested 30 deep",
         [] { return Item(QStringLiteral("Tables"), NestedTables(30), TextFormat::Html); }},
        {"word400k", "a 400 KB word",
         [] { return Item(QStringLiteral("Word"), QString(400 * KB, u'x'), TextFormat::Plain); }},
        {"amp10m", "10 MB of &amp;",
         [] {
             return Item(QStringLiteral("Ampersands"), Filled(QStringLiteral("&amp;"), 10 * MB),
                         TextFormat::Html);
         }},
        {"html20m", "a 20 MB HTML description",
         [] {
             return Item(QStringLiteral("Long HTML"),
                         Filled(QStringLiteral("<p>In this episode we talk about <b>feeds</b>, "
                                               "<a href=\"https://example.org/notes\">notes</a> "
                                               "and what comes next.</p>\n"),
                                20 * MB),
                         TextFormat::Html);
         }},
        {"plain20m", "a 20 MB plain description",
         [] {
             return Item(QStringLiteral("Long text"),
                         Filled(QStringLiteral("In this episode we talk about feeds and what "
                                               "comes next.\n"),
                                20 * MB),
                         TextFormat::Plain);
         }},
        {"title5m", "a 5 MB title",
         [] {
             return Item(QString(5 * MB, u'T'), QStringLiteral("<p>Short notes.</p>"),
                         TextFormat::Html);
         }},
    };
}

// The item shown, laid out whole and painted as a screen would show it.
void Show(DescriptionView &view, const FeedItem &item)
{
    view.showItem(item);
    (void)view.document()->documentLayout()->documentSize();
    (void)view.viewport()->grab();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Arguments: document keys and hostile keys pick what runs (all of it by default);
    // --runs=N times each hostile item N times (one run tells whether the code before a change
    // would take minutes).
    QStringList documentKeys{app.arguments().value(0)};
    QStringList hostileKeys;
    int hostileRuns = 11;
    const QList<HostileItem> hostile = HostileItems();
    for (const QString &argument : app.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--runs=")))
            hostileRuns = std::max(1, argument.mid(7).toInt());
        else if (std::any_of(hostile.begin(), hostile.end(),
                             [&](const HostileItem &h) { return argument == QLatin1String(h.key); }))
            hostileKeys << argument;
        else
            documentKeys << argument;
    }
    const bool onlyHostile = documentKeys.size() == 1 && !hostileKeys.isEmpty();
    const bool allHostile = documentKeys.size() == 1 && hostileKeys.isEmpty();

    constexpr double Aim = 20; // milliseconds for the largest real description
    double podcast = -1;
    if (!onlyHostile) {
        std::printf("Showing the longest description of a document (ms, median (min))\n\n");
        std::printf("| %-34s | %10s | %17s |\n", "document", "chars", "shown and painted");
        std::printf("|------------------------------------|-----------:|------------------:|\n");
        for (const ParseDocument &document : ChosenDocuments(documentKeys)) {
            const QString notes = LongestNotes(document.make());
            if (notes.isEmpty())
                continue;
            DescriptionView view;
            view.resize(353, 97); // the description box at the window's design size
            const Spread spread = TimeRuns(50, [&] {
                view.showDescription(notes, TextFormat::Unstated);
                // The layout and the painting are what cost: asking for the size lays it all
                // out now, and the box is painted as a screen would show it.
                (void)view.document()->documentLayout()->documentSize();
                (void)view.viewport()->grab();
            });
            std::printf("| %-34s | %10lld | %8.3f (%6.3f) |\n", document.name,
                        static_cast<long long>(notes.size()), spread.median, spread.min);
            if (qstrcmp(document.key, "podcast") == 0)
                podcast = spread.median;
        }
        if (podcast >= 0)
            std::printf("\nAim: the podcast's longest notes shown in under %.0f ms: %s.\n\n", Aim,
                        podcast < Aim ? "met" : "MISSED");
    }

    // A hostile item, clicked: every run counts, as each click would (the view has shown an
    // ordinary item first, so fonts and caches are warm).
    constexpr double HostileAim = 100;
    double slowest = 0;
    bool anyHostile = false;
    for (const HostileItem &shape : hostile) {
        if (!allHostile && !hostileKeys.contains(QLatin1String(shape.key)))
            continue;
        if (!anyHostile) {
            std::printf("Showing an item a hostile feed sent (ms, %d runs)\n\n", hostileRuns);
            std::printf("| %-34s | %10s | %10s | %10s |\n", "item", "chars", "median", "max");
            std::printf("|------------------------------------|-----------:|-----------:|"
                        "-----------:|\n");
            anyHostile = true;
        }
        const FeedItem item = shape.make();
        DescriptionView view;
        view.resize(353, 97);
        Show(view, Item(QStringLiteral("Warm"), QStringLiteral("<p>Warm up</p>"), TextFormat::Html));
        QList<double> ms;
        QElapsedTimer timer;
        for (int run = 0; run < hostileRuns; ++run) {
            timer.start();
            Show(view, item);
            ms << double(timer.nsecsElapsed()) / 1e6;
        }
        const Spread spread = SpreadOf(ms);
        std::printf("| %-34s | %10lld | %10.2f | %10.2f |\n", shape.name,
                    static_cast<long long>(item.title.size() + item.body.text().size()), spread.median,
                    spread.max);
        std::fflush(stdout);
        slowest = std::max(slowest, spread.max);
    }
    if (anyHostile)
        std::printf("\nAim: every hostile item shown in under %.0f ms: %s (slowest %.2f ms).\n",
                    HostileAim, slowest < HostileAim ? "met" : "MISSED", slowest);
    const bool missed = (podcast >= 0 && podcast >= Aim) || (anyHostile && slowest >= HostileAim);
    return missed ? 1 : 0;
}
