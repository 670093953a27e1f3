// SPDX-License-Identifier: GPL-3.0-or-later
// How long the parser's text work takes (ParseFeed: recognition, header, items, marks, alert
// decision, without widgets) against QXmlStreamReader only pulling the title, description
// and link elements out of the same document. Links the parser alone, with Qt Core.

#include "parsedocuments.h"
#include "parsing/feedparser.h"
#include "stats.h"

#include <QCoreApplication>
#include <cstdio>
#include <utility>

namespace {

constexpr double AimTextWorkFactor = 5.0;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QList<ParseDocument> documents = ChosenDocuments(QCoreApplication::arguments());
    if (documents.isEmpty())
        return 1;

    QList<ParseRow> rows;
    for (const ParseDocument &document : documents) {
        const QString text = document.make();
        ParseRow row{document.key, document.name, text.size(), {}, {}, {}};

        // Each run starts from what the run before kept, as a poll does.
        ParseMemory memory;
        int listed = 0;
        row.ours = TimeRuns(document.runs, [&] {
            FeedParse parse = ParseFeed(text, memory);
            listed = int(parse.entries.size());
            memory = std::move(parse.memory);
        });
        if (listed != document.entries) {
            std::fprintf(stderr, "%s: ParseFeed listed %d entries\n", document.name, listed);
            return 1;
        }

        int titles = 0;
        row.xml =
            TimeRuns(document.runs, [&] { titles = int(PullWithXmlReader(text).titles.size()); });
        if (titles != document.xmlTitles) {
            std::fprintf(stderr, "%s: the XML reader pulled %d titles\n", document.name, titles);
            return 1;
        }
        qsizetype found = 0;
        row.other = TimeRuns(document.runs, [&] { found += QStringView(text).indexOf(QChar(1)); });
        if (found > 0)
            return 1;
        rows << row;
        std::fflush(stdout);
    }

    // The third column is one search of the whole text for a character it lacks: the memory's
    // pace.
    PrintParseTable("Parse times in ms, median (min) of repeated runs. Ratio: the XML reader's "
                    "median over ours.",
                    "text work", "XML/TW", "bare scan", rows);

    // The aims, and whether the parse grows no faster than the answer.
    PrintAims(rows, "text work", AimTextWorkFactor);
    const std::pair<const char *, const char *> growth[] = {{"podcast", "podcast10"},
                                                            {"nofeed2", "nofeed"}};
    for (const auto &[small, large] : growth) {
        const ParseRow *a = RowOf(rows, small);
        const ParseRow *b = RowOf(rows, large);
        if (a && b)
            std::printf("\n%s against %s: %.1fx the characters, %.1fx the text work time.", b->name,
                        a->name, double(b->chars) / double(a->chars),
                        b->ours.median / a->ours.median);
    }
    std::printf("\n");
    return 0;
}
