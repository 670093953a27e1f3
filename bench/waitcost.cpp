// SPDX-License-Identifier: GPL-3.0-or-later
// What the reader's fixed waits cost the machine: the two seconds of the exit with its
// splash, the one second from "get news list" to the fetch of the list, and "suggest current
// feed" waiting for the directory's answer. A wait that sleeps in the event dispatcher costs
// next to nothing; one that spins costs a core.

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
#include <QEvent>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <utility>

namespace {

constexpr int ServerHostByte = 92;
constexpr int DirectoryEntries = 20;
constexpr int DefaultRuns = 5;
constexpr int FetchTimeoutMs = 10000;
// The directory takes a second to answer a suggestion, so the reader waits for it.
constexpr int SuggestionAnswerMs = 1000;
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

// The end of a wait under measure: the event loop runs, sleeping, until end() or the bound.
class WaitEnd
{
public:
    WaitEnd()
    {
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    }
    // Forgets an end that came before the wait began.
    void arm() { over = false; }
    void end()
    {
        over = true;
        loop.quit();
    }
    // Whether end() came within boundMs.
    bool run(int boundMs)
    {
        if (!over) {
            bound.start(boundMs);
            loop.exec();
            bound.stop();
        }
        return std::exchange(over, false);
    }

private:
    QEventLoop loop;
    QTimer bound;
    bool over = false;
};

// Ends a wait when the watched button becomes enabled again.
class EnabledAgain : public QObject
{
public:
    EnabledAgain(QWidget *button, WaitEnd &wait) : button(button), wait(wait)
    {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == button && event->type() == QEvent::EnabledChange && button->isEnabled())
            wait.end();
        return false;
    }

private:
    QWidget *button;
    WaitEnd &wait;
};

// The desktop stand-ins: the real network, a message box that is closed at once, an end of
// the program that only counts. Both end the wait under measure.
struct BenchPlatform
{
    int endRequests = 0;
    int messages = 0;
    QString lastMessage;
    WaitEnd wait;

    Platform platform()
    {
        Platform p;
        p.makeClient = [](QObject *parent) {
            return new NetworkClient(parent);
        };
        p.startProgram = [](const QString &, const QStringList &) {
        };
        p.messageBox = [this](QWidget *, const QString &, const QString &text) {
            ++messages;
            lastMessage = text;
            wait.end();
        };
        p.beep = [] {
        };
        p.endProgram = [this] {
            ++endRequests;
            wait.end();
        };
        return p;
    }
};

// A reader window that has started up and read the directory's list.
struct Reader
{
    BenchPlatform bench;
    std::unique_ptr<ReaderSession> session;
    // Nothing is followed: its store is never opened.
    std::unique_ptr<Following> following;
    std::unique_ptr<MainWindow> window;

    explicit Reader(const Settings &settings)
        : session(std::make_unique<ReaderSession>(settings, bench.platform())),
          following(std::make_unique<Following>(settings, bench.platform())),
          window(std::make_unique<MainWindow>(*session, *following, bench.platform()))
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

    // From start() until the wait it begins is over, as the user sees it end.
    Sample waitFrom(const std::function<void()> &start, int boundMs, bool *ended)
    {
        bench.wait.arm();
        return measure([&] {
            start();
            *ended = bench.wait.run(boundMs);
        });
    }
};

// An idle window's event loop for that long: what any wait costs at least.
Sample idleFor(int ms)
{
    return measure([ms] {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    });
}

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
    // Every address gets the list at once: the directory answers within the wait. A
    // suggestion is answered a second late, so the reader waits for it.
    directory.setResponse(FeedResponse(DirectoryList(DirectoryEntries)));
    directory.delayAnswers("GET /feedadd.php", SuggestionAnswerMs);

    Settings settings;
    settings.directoryHost = directory.host();

    QList<Row> rows = {
        {"event loop, window idle, 1 s", false, {}},
        {"get news list, 1 s to list fetch", true, {}},
        {"suggest current feed, 1 s answer", true, {}},
        {"event loop, window idle, 2 s", false, {}},
        {"exit, 2 s splash to its end", true, {}},
    };
    const int boundMs = 2 * FetchTimeoutMs;

    {
        Reader reader(settings);
        if (!reader.fetchDone()) {
            std::fprintf(stderr, "the reader's first fetch did not complete\n");
            return 1;
        }
        auto *directoryButton =
            reader.window->findChild<QPushButton *>(QStringLiteral("directoryButton"));
        const EnabledAgain listFetched(directoryButton, reader.bench.wait);
        for (int i = 0; i < runs; ++i) {
            bool ended = false;
            rows[0].samples << idleFor(1000);
            // The button waits until the list's fetch starts.
            rows[1].samples << reader.waitFrom([&] { reader.session->fetchDirectoryList(); },
                                               boundMs, &ended);
            if (!ended || !reader.fetchDone()) {
                std::fprintf(stderr, "the list fetch after get news list did not complete\n");
                return 1;
            }
            // The suggestion's outcome comes as a message; the feed is fetched again after it.
            rows[2].samples << reader.waitFrom([&] { reader.session->suggestFeed(); }, boundMs,
                                               &ended);
            if (!ended || !reader.fetchDone() || reader.bench.messages != i + 1) {
                std::fprintf(stderr, "the fetch after suggest current feed did not complete\n");
                return 1;
            }
            if (!reader.bench.lastMessage.startsWith(u"Thank you")) {
                std::fprintf(stderr, "the directory's answer to the suggestion was not read: %s\n",
                             qPrintable(reader.bench.lastMessage));
                return 1;
            }
            rows[3].samples << idleFor(2000);
        }
    }

    // Each exit in a window of its own, as a user has it: the splash is made on the way out.
    for (int i = 0; i < runs; ++i) {
        Reader reader(settings);
        if (!reader.fetchDone()) {
            std::fprintf(stderr, "the reader's first fetch did not complete\n");
            return 1;
        }
        bool ended = false;
        rows[4].samples << reader.waitFrom([&] { reader.session->shutDown(); }, boundMs, &ended);
        if (!ended || reader.bench.endRequests != 1) {
            std::fprintf(stderr, "the exit did not end the program\n");
            return 1;
        }
    }

    return printRows(rows, runs) ? 0 : 2;
}
