// SPDX-License-Identifier: GPL-3.0-or-later
// What the reader's fixed waits cost the machine: the two seconds of the exit with its
// splash, and the one second each of "get news list" and "suggest current feed". A wait
// that sleeps in the event dispatcher costs next to nothing; one that spins costs a core.

#include "core/pumpedwait.h"
#include "core/settings.h"
#include "feeds.h"
#include "loopbackserver.h"
#include "readerprocess.h"
#include "retrieval/networkclient.h"
#include "session/readersession.h"
#include "stats.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/resource.h>

namespace {

constexpr int ServerHostByte = 92;
constexpr int DirectoryEntries = 20;
constexpr int DefaultRuns = 5;
constexpr int FetchTimeoutMs = 10000;
constexpr double AimPercent = 2.0;

struct Sample
{
    double wallMs = 0;
    double cpuMs = 0;
    double wakeups = 0; // voluntary context switches: how often the process went to sleep
};

double msOf(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

Sample measure(const std::function<void()> &work)
{
    const long switches = voluntarySwitches();
    const double cpu = msOf(CLOCK_PROCESS_CPUTIME_ID);
    const double wall = msOf(CLOCK_MONOTONIC);
    work();
    Sample s;
    s.wallMs = msOf(CLOCK_MONOTONIC) - wall;
    s.cpuMs = msOf(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    s.wakeups = double(voluntarySwitches() - switches);
    return s;
}

// The desktop stand-ins: the real network, a message box that is closed at once, an end of
// the program that only counts.
struct BenchPlatform
{
    int endRequests = 0;
    int messages = 0;

    Platform platform()
    {
        Platform p;
        p.makeClient = [](QObject *parent) {
            return new NetworkClient(parent);
        };
        p.startProgram = [](const QString &, const QStringList &) {
        };
        p.messageBox = [this](QWidget *, const QString &, const QString &) {
            ++messages;
        };
        p.beep = [] {
        };
        p.endProgram = [this] {
            ++endRequests;
        };
        return p;
    }
};

// A reader window that has started up and read the directory's list.
struct Reader
{
    BenchPlatform bench;
    std::unique_ptr<ReaderSession> session;
    std::unique_ptr<MainWindow> window;

    explicit Reader(const Settings &settings)
        : session(std::make_unique<ReaderSession>(settings, bench.platform())),
          window(std::make_unique<MainWindow>(*session, bench.platform()))
    {
        window->show();
        session->start();
    }

    // The fetch a handler started has been answered and parsed.
    bool fetchDone() const
    {
        const auto *go = window->findChild<QPushButton *>(QStringLiteral("goButton"));
        return WaitFor([go] { return go->isEnabled(); }, FetchTimeoutMs);
    }
};

struct Row
{
    const char *what;
    bool judged; // one of the waits the aim is about
    QList<Sample> samples;
};

// Prints the table; true when every judged wait met the aim.
bool printRows(const QList<Row> &rows, int runs)
{
    std::printf("CPU time of the reader's waits, measured in the process (offscreen, %d runs, "
                "medians)\n\n",
                runs);
    std::printf("| %-34s | %8s | %7s | %11s | %7s |\n", "", "wall ms", "CPU ms", "CPU % (max)",
                "wakeups");
    std::printf("|------------------------------------|---------:|--------:|------------:|"
                "--------:|\n");
    bool met = true;
    for (const Row &row : rows) {
        QList<double> wall, cpu, percent, wakeups;
        for (const Sample &s : row.samples) {
            wall << s.wallMs;
            cpu << s.cpuMs;
            percent << 100.0 * s.cpuMs / s.wallMs;
            wakeups << s.wakeups;
        }
        const Spread p = SpreadOf(percent);
        std::printf("| %-34s | %8.1f | %7.2f | %4.2f (%4.2f) | %7.0f |\n", row.what,
                    SpreadOf(wall).median, SpreadOf(cpu).median, p.median, p.max,
                    SpreadOf(wakeups).median);
        if (row.judged && p.median >= AimPercent)
            met = false;
    }
    std::printf("\nAim: each wait under %.0f %% of one core: %s.\n\n", AimPercent,
                met ? "met" : "missed");
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    // The waits are measured without a display server, whose own work is no part of them.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRuns;

    QTemporaryDir workDir; // the reader saves its address in the working directory
    QDir::setCurrent(workDir.path());

    LoopbackServer directory(ServerHostByte);
    if (!directory.isListening()) {
        std::fprintf(stderr, "cannot listen on %s:80: %s\n", qPrintable(directory.host()),
                     qPrintable(directory.errorString()));
        return 1;
    }
    // Every address gets the list at once: the directory answers within the wait.
    directory.setResponse(FeedResponse(DirectoryList(DirectoryEntries)));

    Settings settings;
    settings.DirectoryHost = directory.host();

    QList<Row> rows = {
        {"PumpedWait(1), window idle", false, {}},      {"LoadDirectory(), 1 s wait", true, {}},
        {"SuggestFeed(), 1 s wait", true, {}},          {"PumpedWait(2), window idle", false, {}},
        {"ShutDown(), 2 s wait with splash", true, {}},
    };

    {
        Reader reader(settings);
        if (!reader.fetchDone()) {
            std::fprintf(stderr, "the reader's first fetch did not complete\n");
            return 1;
        }
        for (int i = 0; i < runs; ++i) {
            rows[0].samples << measure([] { PumpedWait(1); });
            rows[1].samples << measure([&] { reader.session->fetchDirectoryList(); });
            if (!reader.fetchDone()) {
                std::fprintf(stderr, "the list fetch after LoadDirectory did not complete\n");
                return 1;
            }
            rows[2].samples << measure([&] { reader.session->suggestFeed(); });
            if (!reader.fetchDone() || reader.bench.messages != i + 1) {
                std::fprintf(stderr, "the fetch after SuggestFeed did not complete\n");
                return 1;
            }
            rows[3].samples << measure([] { PumpedWait(2); });
        }
    }

    // Each exit in a window of its own, as a user has it: the splash is made on the way out.
    for (int i = 0; i < runs; ++i) {
        Reader reader(settings);
        if (!reader.fetchDone()) {
            std::fprintf(stderr, "the reader's first fetch did not complete\n");
            return 1;
        }
        rows[4].samples << measure([&] { reader.session->shutDown(); });
        if (reader.bench.endRequests != 1) {
            std::fprintf(stderr, "ShutDown did not ask to end the program\n");
            return 1;
        }
    }

    return printRows(rows, runs) ? 0 : 2;
}
