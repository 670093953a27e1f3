// SPDX-License-Identifier: GPL-3.0-or-later
// How long the whole parse takes when a server closes ("ParseText": the session joining the
// pieces and parsing them, and the window showing the list and the other controls, shown
// offscreen)
// against QXmlStreamReader only pulling the title, description and link elements out of the
// same document, and the event loop's work right after it.

#include "core/platform.h"
#include "core/settings.h"
#include "parsedocuments.h"
#include "retrieval/networkclient.h"
#include "session/readersession.h"
#include "stats.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

constexpr double AimWholeFactor = 2.0;

Platform benchPlatform()
{
    Platform p;
    p.makeClient = [](QObject *parent) {
        return new NetworkClient(parent);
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

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QList<ParseDocument> documents = ChosenDocuments(QApplication::arguments());
    if (documents.isEmpty())
        return 1;

    QList<ParseRow> rows;
    for (const ParseDocument &document : documents) {
        const QString text = document.make();
        ParseRow row{document.key, document.name, text.size(), {}, {}, {}};

        // Painting and layout run between the runs, outside the figure.
        const Platform platform = benchPlatform();
        ReaderSession session(Settings{}, platform);
        MainWindow window(session, platform);
        window.show();
        const QStringList pieces = PiecesOf(text);
        QList<double> eventsMs;
        QElapsedTimer events;
        const auto capture = [&] {
            // The list lays out its entries and the window paints in the event loop, after
            // the parse: measured apart, as the wait that follows a parse.
            events.start();
            QApplication::processEvents();
            eventsMs << double(events.nsecsElapsed()) / 1e6;
            session.setCapture(pieces);
        };
        capture();
        row.ours = TimeRuns(
            document.windowRuns, [&] { session.parseCapture(); }, capture);
        capture();
        eventsMs.remove(0, 2); // before any parse, and after the uncounted one
        row.other = SpreadOf(eventsMs);
        const auto *list = window.findChild<ListBox *>(QStringLiteral("itemList"));
        if (list->count() != document.entries) {
            std::fprintf(stderr, "%s: ParseText listed %d entries, not %d\n", document.name,
                         list->count(), document.entries);
            return 1;
        }

        row.xml = TimeRuns(document.runs, [&] { PullWithXmlReader(text); });
        rows << row;
        std::fflush(stdout);
    }

    // The third column is the event loop's work after a whole ParseText.
    PrintParseTable("Parse times in ms, median (min) of repeated runs, offscreen. Ratio: the XML "
                    "reader's median over ours.",
                    "ParseText", "XML/PT", "events after PT", rows);

    PrintAims(rows, "whole ParseText", AimWholeFactor);
    std::printf("\n");
    return 0;
}
