// SPDX-License-Identifier: GPL-3.0-or-later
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

namespace {

constexpr int ServerHostByte = 91;
constexpr int TlsServerHostByte = 94;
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
    bool tlsLoaded = false;
};

// Whether the process has mapped OpenSSL, which only an https fetch should bring in.
bool mapsTls(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libssl");
}

// Starts the reader on the saved feed address, lets the server answer (or not), and reads
// the reader's memory once it has settled.
bool measureOnce(LoopbackServer &server, bool answer, Measured &measured, const QString &screenshot)
{
    QTemporaryDir workDir;
    QFile saved(QDir(workDir.path()).filePath(QStringLiteral("RADirizur.ini")));
    if (!saved.open(QIODevice::WriteOnly))
        return false;
    saved.write(server.address(QStringLiteral("/news.xml")).toLatin1() + "\r\n");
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
        measured.tlsLoaded = mapsTls(reader.processId());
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
    LoopbackServer *server;
    QByteArray response; // empty: the server holds the connection without a word
    QString screenshot;  // where the last run pictures the screen, if anywhere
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
    if (response.isEmpty())
        return 0;
    QString joined = QString::fromUtf8(response);
    joined.remove(u'\n');
    joined.remove(u'\r');
    return int(ParseFeed(joined, {}).entries.size());
}

} // namespace

int main(int argc, char *argv[])
{
    // On the display the reader uses, so the screen can be pictured.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRuns;

    LoopbackServer server(ServerHostByte);
    QTemporaryDir certs;
    const QString tlsHost = QStringLiteral("127.0.0.%1").arg(TlsServerHostByte);
    if (!certs.isValid() || !MakeCertificates(certs.path(), {tlsHost})) {
        std::fprintf(stderr, "cannot make the certificates\n");
        return 1;
    }
    // The readers started below trust the throwaway authority.
    qputenv("WIRELARK_TEST_CA_FILE", certs.filePath(QStringLiteral("ca.pem")).toLocal8Bit());
    LoopbackServer tlsServer(TlsServerHostByte, ServerTls(certs.path(), tlsHost));
    for (const LoopbackServer *s : {&server, &tlsServer}) {
        if (!s->isListening()) {
            std::fprintf(stderr, "cannot listen on %s: %s\n", qPrintable(s->host()),
                         qPrintable(s->errorString()));
            return 1;
        }
    }
    const QString pictures = QCoreApplication::applicationDirPath();
    const QByteArray ordinaryFeed = FeedResponse(NewsFeed(FeedItems));
    // Titles and links only: short enough for the parse to list every one of the 500.
    const QByteArray shortFeed = FeedResponse(NewsFeed(FeedItems, 0));

    Scenario scenarios[] = {
        {"window, no answer yet", &server, {}, {}, {}},
        {"500 ordinary items",
         &server,
         ordinaryFeed,
         pictures + QStringLiteral("/resident-memory.png"),
         {}},
        {"500 items without text",
         &server,
         shortFeed,
         pictures + QStringLiteral("/resident-memory-short.png"),
         {}},
        {"500 ordinary, https",
         &tlsServer,
         ordinaryFeed,
         pictures + QStringLiteral("/resident-memory-https.png"),
         {}},
    };
    for (Scenario &scenario : scenarios) {
        scenario.server->setResponse(scenario.response);
        for (int i = 0; i < runs; ++i) {
            Measured measured;
            const bool last = i == runs - 1;
            if (!measureOnce(*scenario.server, !scenario.response.isEmpty(), measured,
                             last ? scenario.screenshot : QString()))
                return 1;
            scenario.runs << measured;
        }
    }

    std::printf("Resident memory of build/wirelark after the feed is shown (MB, median of %d "
                "runs)\n\n",
                runs);
    std::printf("| %-22s | %7s | %7s | %7s | %7s | %7s | %7s | %8s | %3s |\n", "", "feed KB",
                "entries", "VmHWM", "VmRSS", "RssAnon", "RssFile", "RssShmem", "TLS");
    std::printf("|------------------------|--------:|--------:|--------:|--------:|--------:|"
                "--------:|---------:|-----|\n");
    double peak = 0;
    for (const Scenario &scenario : scenarios) {
        const double hwm = spreadOf(scenario, &ResidentFigures::hwmMb).median;
        // The aim is the http reader's; TLS, loaded only for https, adds its own libraries.
        if (scenario.server == &server)
            peak = std::max(peak, hwm);
        std::printf("| %-22s | %7.0f | %7d | %7.1f | %7.1f | %7.1f | %7.1f | %8.1f | %3s |\n",
                    scenario.name, double(scenario.response.size()) / 1024.0,
                    entriesShown(scenario.response), hwm,
                    spreadOf(scenario, &ResidentFigures::rssMb).median,
                    spreadOf(scenario, &ResidentFigures::anonMb).median,
                    spreadOf(scenario, &ResidentFigures::fileMb).median,
                    spreadOf(scenario, &ResidentFigures::shmemMb).median,
                    scenario.runs.last().tlsLoaded ? "yes" : "no");
    }

    std::printf("\nAim: under %.0f MB resident with 500 items over http: %s (highest peak %.1f "
                "MB).\n",
                AimMb, peak < AimMb ? "met" : "missed", peak);
    std::printf("Pictures of the screen: %s/resident-memory*.png\n", qPrintable(pictures));
    std::printf("\nWhat the resident set holds with the ordinary feed shown (last run, MB):\n\n");
    std::printf("| %-40s | %6s |\n|------------------------------------------|-------:|\n",
                "mapping", "Rss");
    int listed = 0;
    for (const ResidentPart &part : scenarios[1].runs.last().breakdown) {
        if (part.mb < 0.5 || ++listed > 8)
            break;
        std::printf("| %-40s | %6.1f |\n", qPrintable(part.what), part.mb);
    }
    std::printf("\n");
    return peak < AimMb ? 0 : 2;
}
