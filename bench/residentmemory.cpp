// How much memory the reader holds with a feed of 500 ordinary items shown, against the
// same window still waiting for its first answer.

#include "feeds.h"
#include "loopbackserver.h"
#include "parsing/feedparser.h"
#include "procstatus.h"
#include "readerprocess.h"
#include "stats.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

namespace {

constexpr int ServerHostByte = 91;
constexpr int FeedItems = 500;
constexpr int DefaultRuns = 3;
constexpr int ExchangeTimeoutMs = 20000;
// The reader is taken as settled once its CPU time has not moved for this long.
constexpr int QuietMs = 1000;
constexpr int MinimumSettleMs = 1500;
constexpr int SettleTimeoutMs = 15000;
constexpr double AimMb = 40;

// Waits until the reader has used no CPU for a while: the parse is done and the window drawn.
void settle(qint64 pid)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QElapsedTimer quiet;
    quiet.start();
    qint64 lastTicks = CpuTicks(pid);
    while (sinceStart.elapsed() < SettleTimeoutMs) {
        WaitFor([] { return false; }, 100);
        const qint64 ticks = CpuTicks(pid);
        if (ticks != lastTicks) {
            lastTicks = ticks;
            quiet.restart();
        } else if (quiet.elapsed() >= QuietMs && sinceStart.elapsed() >= MinimumSettleMs) {
            return;
        }
    }
}

struct Measured
{
    ResidentFigures figures;
    QList<ResidentPart> breakdown;
};

// Starts the reader on the saved feed address, lets the server answer (or not), and reads
// the reader's memory once it has settled.
bool measureOnce(LoopbackServer &server, bool answer, Measured &measured, const QString &screenshot)
{
    QTemporaryDir workDir;
    QFile saved(QDir(workDir.path()).filePath(QStringLiteral("RADirizur.ini")));
    if (!saved.open(QIODevice::WriteOnly))
        return false;
    saved.write("http://" + server.host().toLatin1() + "/news.xml\r\n");
    saved.close();

    bool done = false;
    const auto onDone = QObject::connect(
        &server, answer ? &LoopbackServer::responseDone : &LoopbackServer::requestReceived,
        [&] { done = true; });
    QProcess reader;
    StartReader(reader, workDir.path(), {QStringLiteral("--directory-host"), server.host()});
    const bool exchanged = WaitFor([&] { return done; }, ExchangeTimeoutMs);
    QObject::disconnect(onDone);
    if (exchanged && reader.state() == QProcess::Running) {
        settle(reader.processId());
        measured.figures = ReadResident(reader.processId());
        measured.breakdown = ResidentBreakdown(reader.processId());
        // A picture of the screen shows that the feed was indeed listed.
        if (!screenshot.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(screenshot);
    }
    const bool running = reader.state() == QProcess::Running;
    StopReader(reader);
    if (!exchanged || !running) {
        std::fprintf(stderr, "the exchange did not complete (reader %s)\n",
                     running ? "running" : "gone");
        return false;
    }
    return true;
}

struct Scenario
{
    const char *name;
    bool answer;
    QList<Measured> runs;
};

Spread spreadOf(const Scenario &scenario, double ResidentFigures::*field)
{
    QList<double> values;
    for (const Measured &m : scenario.runs)
        values << m.figures.*field;
    return SpreadOf(values);
}

// The entries the window lists for the document: the parse keeps a bounded stretch of text
// after the channel tag, so a long feed shows fewer entries than it has items.
int entriesShown(const QByteArray &response)
{
    QString joined = QString::fromUtf8(response);
    joined.remove(u'\n');
    joined.remove(u'\r');
    auto state = std::make_unique<ReaderState>();
    return int(ParseFeed(joined, *state, QString(), true).entries.size());
}

} // namespace

int main(int argc, char *argv[])
{
    // On the display the reader uses, so the screen can be pictured.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRuns;

    LoopbackServer server(ServerHostByte);
    if (!server.isListening()) {
        std::fprintf(stderr, "cannot listen on %s:80: %s\n", qPrintable(server.host()),
                     qPrintable(server.errorString()));
        return 1;
    }
    const QByteArray feed = FeedResponse(NewsFeed(FeedItems));
    const QString screenshotPath =
        QCoreApplication::applicationDirPath() + QStringLiteral("/resident-memory.png");

    Scenario scenarios[] = {
        {"window, no answer yet", false, {}},
        {"500-item feed shown", true, {}},
    };
    for (Scenario &scenario : scenarios) {
        server.setResponse(scenario.answer ? feed : QByteArray());
        for (int i = 0; i < runs; ++i) {
            Measured measured;
            const QString screenshot =
                scenario.answer && i == runs - 1 ? screenshotPath : QString();
            if (!measureOnce(server, scenario.answer, measured, screenshot))
                return 1;
            scenario.runs << measured;
        }
    }

    std::printf("Resident memory of build/wirelark (MB, median of %d runs; feed %.0f KB, "
                "%d items, %d entries listed)\n\n",
                runs, double(feed.size()) / 1024.0, FeedItems, entriesShown(feed));
    std::printf("| %-22s | %8s | %8s | %8s | %8s | %8s |\n", "", "VmHWM", "VmRSS", "RssAnon",
                "RssFile", "RssShmem");
    std::printf("|------------------------|---------:|---------:|---------:|---------:|---------:|"
                "\n");
    for (const Scenario &scenario : scenarios) {
        std::printf("| %-22s | %8.1f | %8.1f | %8.1f | %8.1f | %8.1f |\n", scenario.name,
                    spreadOf(scenario, &ResidentFigures::hwmMb).median,
                    spreadOf(scenario, &ResidentFigures::rssMb).median,
                    spreadOf(scenario, &ResidentFigures::anonMb).median,
                    spreadOf(scenario, &ResidentFigures::fileMb).median,
                    spreadOf(scenario, &ResidentFigures::shmemMb).median);
    }

    const Scenario &shown = scenarios[1];
    const double peak = spreadOf(shown, &ResidentFigures::hwmMb).median;
    std::printf("\nAim: under %.0f MB resident with the feed shown: %s (peak %.1f MB).\n", AimMb,
                peak < AimMb ? "met" : "missed", peak);
    std::printf("\nThe screen with the feed shown: %s\n", qPrintable(screenshotPath));
    std::printf("\nWhat the resident set holds with the feed shown (last run, MB):\n\n");
    std::printf("| %-40s | %6s |\n|------------------------------------------|-------:|\n",
                "mapping", "Rss");
    int listed = 0;
    for (const ResidentPart &part : shown.runs.last().breakdown) {
        if (part.mb < 0.5 || ++listed > 8)
            break;
        std::printf("| %-40s | %6.1f |\n", qPrintable(part.what), part.mb);
    }
    std::printf("\n");
    return 0;
}
