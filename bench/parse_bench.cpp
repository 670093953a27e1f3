// How long the parser's text work takes (ParseFeed: recognition, header, items, marks, alert
// decision, without widgets) against QXmlStreamReader only pulling the title, description
// and link elements out of the same document. Links the parser alone, with Qt Core.

#include "core/readerstate.h"
#include "parsedocuments.h"
#include "parsing/feedparser.h"
#include "stats.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

constexpr double AimTextWorkFactor = 5.0;

struct Row
{
    const char *name;
    qsizetype chars;
    Spread textWork;
    Spread xml;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QList<ParseDocument> documents = ChosenDocuments(QCoreApplication::arguments().mid(1));
    if (documents.isEmpty()) {
        std::fprintf(stderr, "usage: bench_parse [largest] [ordinary] [nofeed]\n");
        return 1;
    }

    QList<Row> rows;
    for (const ParseDocument &document : documents) {
        const QString text = document.make();
        Row row{document.name, text.size(), {}, {}};

        ReaderState state;
        int listed = 0;
        row.textWork = TimeRuns(document.runs, [&] {
            listed = int(ParseFeed(text, state, QString(), true).entries.size());
        });
        if (listed != document.entries) {
            std::fprintf(stderr, "%s: ParseFeed listed %d entries\n", document.name, listed);
            return 1;
        }

        int titles = 0;
        row.xml =
            TimeRuns(document.runs, [&] { titles = int(PullWithXmlReader(text).titles.size()); });
        const int expectedTitles = document.entries ? document.entries + 1 : 1; // + channel
        if (titles != expectedTitles) {
            std::fprintf(stderr, "%s: the XML reader pulled %d titles\n", document.name, titles);
            return 1;
        }
        rows << row;
        std::fflush(stdout);
    }

    std::printf("Parse times in ms, median (min) of repeated runs. Ratio: the XML reader's "
                "median over ours.\n\n");
    std::printf("| %-34s | %10s | %17s | %17s | %8s |\n", "document", "chars", "text work",
                "XML reader", "XML/TW");
    std::printf("|------------------------------------|-----------:|------------------:|"
                "------------------:|---------:|\n");
    for (const Row &row : rows)
        std::printf("| %-34s | %10lld | %8.3f (%6.3f) | %8.3f (%6.3f) | %7.1fx |\n", row.name,
                    static_cast<long long>(row.chars), row.textWork.median, row.textWork.min,
                    row.xml.median, row.xml.min, row.xml.median / row.textWork.median);

    if (rows.first().name != ParseDocuments().first().name)
        return 0;
    const Row &largest = rows.first();
    const bool textWorkFaster = largest.xml.median >= AimTextWorkFactor * largest.textWork.median;
    std::printf("\nAim on the largest document: text work at least %.0fx faster than the XML "
                "reader: %s.\n",
                AimTextWorkFactor, textWorkFaster ? "met" : "MISSED");
    // A missed aim is reported, not failed: figures on a busy machine vary.
    return 0;
}
