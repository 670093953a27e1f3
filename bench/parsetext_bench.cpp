// SPDX-License-Identifier: GPL-3.0-or-later
// How long the whole parse takes when a server closes ("ParseText": the answer's bytes
// arriving until the peer closes, read by the fetch, decoded and parsed by the session, and
// the window showing the list and the other controls, shown offscreen)
// against QXmlStreamReader only pulling the title, description and link elements out of the
// same document, and the event loop's work right after it.

#include "core/platform.h"
#include "core/settings.h"
#include "core/tcpclient.h"
#include "parsedocuments.h"
#include "session/readersession.h"
#include "stats.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <cstdio>
#include <utility>

namespace {

constexpr double AimWholeFactor = 2.0;
// Nothing goes out: the scripted client stands for this server.
constexpr char FeedAddressText[] = "http://news.example/feed.xml";
// No length: the body ends where the peer closes.
constexpr char AnswerHead[] = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n"
                              "Connection: close\r\n\r\n";

// A connection that carries what the benchmark hands it, so that only the reader's own work
// is timed: it opens when told and delivers the answer's pieces, then the peer's close.
class ScriptedClient final : public TcpClient
{
public:
    using TcpClient::TcpClient;

    void connectToHost(const QString &, quint16, bool) override {}
    void write(const QByteArray &) override { ++requests; }
    QByteArray readAll() override { return std::exchange(waiting, QByteArray()); }
    void abort() override { waiting.clear(); }
    bool forwardsThroughProxy() const override { return false; }
    ConnectionFailure failure() const override { return {}; }

    void accept() { emit connected(); }
    void deliver(const QList<QByteArray> &pieces)
    {
        for (const QByteArray &piece : pieces) {
            waiting += piece;
            emit readyRead();
        }
        emit disconnected();
    }

    int requests = 0;

private:
    QByteArray waiting;
};

Platform benchPlatform(QPointer<ScriptedClient> &last)
{
    Platform p;
    p.makeClient = [&last](QObject *parent) {
        last = new ScriptedClient(parent);
        return last.data();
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

    QTemporaryDir workDir; // GO saves the address in the working directory
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        return 1;

    QList<ParseRow> rows;
    for (const ParseDocument &document : documents) {
        const QString text = document.make();
        ParseRow row{document.key, document.name, text.size(), {}, {}, {}};

        // Painting and layout run between the runs, outside the figure.
        QPointer<ScriptedClient> client;
        const Platform platform = benchPlatform(client);
        ReaderSession session(Settings{}, platform);
        // Nothing is followed: its store is never opened.
        Following following(Settings{}, platform);
        MainWindow window(session, following, platform);
        window.show();
        window.findChild<QLineEdit *>(QStringLiteral("addressBox"))->setText(FeedAddressText);
        const QList<QByteArray> pieces = PiecesOf(AnswerHead + text.toUtf8());
        QList<double> eventsMs;
        QElapsedTimer events;
        bool requested = true;
        const auto eventsAfter = [&] {
            // The list lays out its entries and the window paints in the event loop, after
            // the parse: measured apart, as the wait that follows a parse.
            events.start();
            QApplication::processEvents();
            eventsMs << double(events.nsecsElapsed()) / 1e6;
        };
        const auto startFetch = [&] {
            eventsAfter();
            // GO, and the connection opens: the request is out before the answer comes.
            session.fetch();
            if (client)
                client->accept();
            requested = requested && client && client->requests == 1;
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        const auto deliver = [&] {
            if (client)
                client->deliver(pieces);
        };
        startFetch();
        row.ours = TimeRuns(document.windowRuns, deliver, startFetch);
        eventsAfter();
        eventsMs.remove(0, 2); // before any parse, and after the uncounted one
        row.other = SpreadOf(eventsMs);
        if (!requested) {
            std::fprintf(stderr, "%s: a fetch did not send its request\n", document.name);
            return 1;
        }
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
