// SPDX-License-Identifier: GPL-3.0-or-later
// How long the reader takes from being started until its first request reaches the server:
// process start, Qt and the X connection, the window, reading the saved address, connecting.

#include "loopbackserver.h"
#include "readerprocess.h"
#include "stats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int ServerHostByte = 90;
constexpr int DefaultRuns = 10;
constexpr int RequestTimeoutMs = 20000;

struct Run
{
    double connectedMs = -1;
    double requestMs = -1;
};

bool measureOnce(LoopbackServer &server, Run &run)
{
    QTemporaryDir workDir; // no saved address: the reader asks the directory for its list
    QProcess reader;
    QElapsedTimer clock;
    const int requestsBefore = server.requests;
    const auto onConnection = QObject::connect(&server, &LoopbackServer::connectionAccepted, [&] {
        if (run.connectedMs < 0)
            run.connectedMs = double(clock.nsecsElapsed()) / 1e6;
    });
    const auto onRequest = QObject::connect(&server, &LoopbackServer::requestReceived, [&] {
        if (run.requestMs < 0)
            run.requestMs = double(clock.nsecsElapsed()) / 1e6;
    });

    clock.start();
    StartReader(reader, workDir.path(), {QStringLiteral("--directory-host"), server.host()});
    const bool arrived =
        WaitFor([&] { return server.requests > requestsBefore; }, RequestTimeoutMs);
    QObject::disconnect(onConnection);
    QObject::disconnect(onRequest);
    StopReader(reader);
    if (!arrived)
        std::fprintf(stderr, "no request within %d ms (reader state %d)\n", RequestTimeoutMs,
                     int(reader.state()));
    return arrived;
}

void printRow(const char *what, const Spread &s)
{
    std::printf("| %-24s | %7.1f | %7.1f | %7.1f | %7.1f |\n", what, s.median, s.min, s.max,
                s.stddev);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRuns;

    LoopbackServer server(ServerHostByte);
    if (!server.isListening()) {
        std::fprintf(stderr, "cannot listen on %s:80: %s\n", qPrintable(server.host()),
                     qPrintable(server.errorString()));
        return 1;
    }
    server.setResponse({}); // hold the connection; the answer is not part of this figure

    // One start first, not counted, so every counted run finds the libraries in the cache.
    Run warmUp;
    if (!measureOnce(server, warmUp))
        return 1;

    QList<double> connected;
    QList<double> requested;
    for (int i = 0; i < runs; ++i) {
        Run run;
        if (!measureOnce(server, run))
            return 1;
        connected << run.connectedMs;
        requested << run.requestMs;
    }

    std::printf("First request: from starting build/wirelark to its request at a loopback "
                "server (%d runs, ms)\n\n",
                runs);
    std::printf("| %-24s | %7s | %7s | %7s | %7s |\n", "", "median", "min", "max", "stddev");
    std::printf("|%s|%s|%s|%s|%s|\n", "--------------------------",
                "--------:", "--------:", "--------:", "--------:");
    printRow("connection accepted", SpreadOf(connected));
    printRow("request received", SpreadOf(requested));
    std::printf("\n");
    return 0;
}
