// SPDX-License-Identifier: GPL-3.0-or-later
// A heavy user's 1000 followed feeds of 50 items, served by nginx on 127.0.0.180-189 as a real
// host serves them (ETag, gzip, a User-Agent required), read by the built reader and, with
// the same feeds, by QuiteRSS when it is installed. Each reader is started once to fetch
// every feed, then again: time to its first window, a full round of which half the feeds
// answer 304 (its wall and CPU time, resident memory after it) and what crossed the wire,
// beside a reader that fetches every feed unconditionally (curl). A child of this program
// then measures, in process on the offscreen platform from the same stored state, the
// window's longest stall during that round and the time to show a followed feed's 50 kept
// items after a click.

#include "core/settings.h"
#include "feeds.h"
#include "parsing/opml.h"
#include "procstatus.h"
#include "readerprocess.h"
#include "session/following.h"
#include "session/readersession.h"
#include "stats.h"
#include "support/hostileserver.h"
#include "support/nginxserver.h"
#include "window/feedspane.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int Feeds = 1000;
constexpr int Items = 50;
constexpr int Addresses = 10;
constexpr int FirstAddressByte = 180;
// Every story of a feed that changes between the rounds: one new on top, the oldest gone.
constexpr int FirstNewest = 100;
// A day of rounds every 30 minutes, the default pace, for every reader alike.
constexpr int RoundsADay = 48;
// A round is over once every feed was asked and the reader then stays under 2 % of a core
// for two seconds.
constexpr int QuietMs = 2000;
constexpr double QuietShare = 0.02;
constexpr int ReaderRoundBoundMs = 120000;
constexpr int PeerRoundBoundMs = 20 * 60000;
constexpr int WindowBoundMs = 30000;
constexpr int Clicks = 20;

// The aims.
constexpr double AimWindowMs = 300;
constexpr double AimResidentMb = 60;
constexpr double AimLighter = 3;
constexpr double AimRoundMs = 30000;
constexpr double AimRoundCpuMs = 10000;
constexpr double AimStallMs = 50;
constexpr double AimClickMs = 20;

const QString PeerProgram = QStringLiteral("/usr/bin/quiterss");

QString ServedAddress(int feed)
{
    return QStringLiteral("http://127.0.0.%1/feed-%2.xml")
        .arg(FirstAddressByte + feed % Addresses)
        .arg(feed);
}

bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Runs a short command to its end and gives its standard output, trimmed.
QString Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The id of the first visible window whose name matches, or 0.
quint32 VisibleWindow(const QString &namePattern)
{
    return Run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                namePattern})
        .section(u'\n', 0, 0)
        .toUInt();
}

// One line of the access log: when, the answer's status, the bytes each way, who asked what.
struct Logged
{
    double at = 0;
    int status = 0;
    qint64 received = 0; // the request, as nginx read it
    qint64 sent = 0;     // the whole answer, head included
    QString agent;
    QString request;
};

QList<Logged> ReadLog(const QString &path, qint64 from)
{
    QFile file(path);
    QList<Logged> lines;
    if (!file.open(QIODevice::ReadOnly) || !file.seek(from))
        return lines;
    // $msec $status $request_length $bytes_sent "$http_user_agent" "$request"
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> quoted = line.split('"');
        const QList<QByteArray> fields = line.split(' ');
        if (quoted.size() < 5 || fields.size() < 4)
            continue;
        lines.append({fields[0].toDouble(), fields[1].toInt(), fields[2].toLongLong(),
                      fields[3].toLongLong(), QString::fromLatin1(quoted[1]),
                      QString::fromLatin1(quoted[3])});
    }
    return lines;
}

qint64 LogSize(const QString &path)
{
    return QFileInfo(path).size();
}

// What one reader's round put on the wire: the feeds' requests only.
struct Wire
{
    int requests = 0;
    int feedsAsked = 0; // feeds asked for at least once
    QMap<int, int> statuses;
    qint64 received = 0;
    qint64 sent = 0;
    QString agent;
};

Wire WireOf(const QList<Logged> &lines)
{
    Wire wire;
    QSet<QString> asked;
    for (const Logged &line : lines) {
        if (!line.request.contains(QLatin1String(" /feed-")))
            continue;
        ++wire.requests;
        asked.insert(line.request.section(u' ', 1, 1));
        wire.statuses[line.status] += 1;
        wire.received += line.received;
        wire.sent += line.sent;
        wire.agent = line.agent;
    }
    wire.feedsAsked = int(asked.size());
    return wire;
}

QString StatusesOf(const Wire &wire)
{
    QStringList parts;
    for (auto it = wire.statuses.cbegin(); it != wire.statuses.cend(); ++it)
        parts << QStringLiteral("%1x%2").arg(it.value()).arg(it.key());
    return parts.join(u' ');
}

// A desktop reader as a process of its own, in a home of its own.
class Desktop
{
public:
    Desktop(QString program, QStringList arguments, QString windowPattern)
        : program(std::move(program)), arguments(std::move(arguments)),
          windowPattern(std::move(windowPattern))
    {
        for (const char *folder : {"config", "data", "cache", "state", "work"})
            QDir().mkpath(home.filePath(QLatin1String(folder)));
    }
    ~Desktop() { stop(); }
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    QString dataHome() const { return home.filePath(QStringLiteral("data")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // The feeds are the bench's own on loopback: nothing may stand between.
        for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                                 "HTTPS_PROXY", "ALL_PROXY"})
            environment.remove(QLatin1String(name));
        return environment;
    }

    // Starts the program and waits for its window: the milliseconds from the start to the
    // window on the screen, or -1.
    double start()
    {
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(home.filePath(QStringLiteral("work")));
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        if (!process.waitForStarted(WindowBoundMs))
            return -1;
        while (clock.elapsed() < WindowBoundMs && process.state() == QProcess::Running) {
            window = VisibleWindow(windowPattern);
            if (window != 0)
                return double(clock.nsecsElapsed()) / 1e6;
            QThread::msleep(2);
        }
        return -1;
    }

    void key(const QString &keys) const
    {
        Run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                        QString::number(window)});
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("--window"), QString::number(window), keys});
    }

    QString windowName() const
    {
        return Run(QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowname"), QString::number(window)});
    }

    qint64 pid() const { return process.processId(); }
    bool running() const { return process.state() == QProcess::Running; }

    void stop() { StopReader(process); }

private:
    QTemporaryDir home;
    QString program;
    QStringList arguments;
    QString windowPattern;
    QProcess process;
    quint32 window = 0;
};

struct Round
{
    bool finished = false;
    double wallMs = 0;
    double cpuMs = 0;
    ResidentFigures resident;
    Wire wire;
};

// Presses the keys that fetch every feed and waits until each feed was asked for and the
// reader has gone quiet, or the bound.
Round RunRound(Desktop &reader, const QString &keys, const QString &logPath, int boundMs)
{
    struct Sample
    {
        double ms;
        double cpuMs;
    };
    Round round;
    const qint64 from = LogSize(logPath);
    QList<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    samples.append({0, CpuMs(reader.pid())});
    reader.key(keys);
    double allAskedMs = -1;
    while (clock.elapsed() < boundMs && reader.running()) {
        QThread::msleep(100);
        const Sample now{double(clock.nsecsElapsed()) / 1e6, CpuMs(reader.pid())};
        samples.append(now);
        if (allAskedMs < 0) {
            round.wire = WireOf(ReadLog(logPath, from));
            if (round.wire.feedsAsked >= Feeds)
                allAskedMs = now.ms;
            continue;
        }
        // The first moment after which the reader stayed quiet long enough.
        const auto quietFrom = std::find_if(samples.cbegin(), samples.cend(), [&](const Sample &s) {
            return s.ms >= allAskedMs - QuietMs && now.ms - s.ms >= QuietMs &&
                   now.cpuMs - s.cpuMs <= (now.ms - s.ms) * QuietShare;
        });
        if (quietFrom != samples.cend()) {
            round.finished = true;
            round.wallMs = std::max(quietFrom->ms, allAskedMs);
            round.cpuMs = quietFrom->cpuMs - samples.first().cpuMs;
            break;
        }
    }
    if (!round.finished) {
        round.wallMs = double(clock.nsecsElapsed()) / 1e6;
        round.cpuMs = CpuMs(reader.pid()) - samples.first().cpuMs;
    }
    round.wire = WireOf(ReadLog(logPath, from));
    round.resident = ReadResident(reader.pid());
    return round;
}

// What one reader came to, for the table.
struct Measured
{
    QString name;
    double windowMs = -1;
    QString title;
    Round round;
};

Measured MeasureReader(Desktop &reader, const QString &name, const QString &keys,
                       const QString &logPath, int boundMs)
{
    Measured measured{name, reader.start(), {}, {}};
    if (measured.windowMs < 0)
        return measured;
    // Whatever it does at a start is over before the round.
    QThread::msleep(3000);
    measured.title = reader.windowName();
    measured.round = RunRound(reader, keys, logPath, boundMs);
    reader.stop();
    return measured;
}

// QuiteRSS has no command line to import a file: its feed table gets the same feeds its
// import would write, in a database it made at its first start.
bool FollowInPeer(const QString &database)
{
    bool ok = false;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peer"));
        db.setDatabaseName(database);
        ok = db.open() && db.transaction();
        QSqlQuery insert(db);
        ok = ok && insert.prepare(QStringLiteral(
                       "INSERT INTO feeds (text, title, xmlUrl, htmlUrl, parentId, rowToParent, "
                       "created) VALUES (?, ?, ?, ?, 0, ?, datetime('now'))"));
        for (int feed = 0; ok && feed < Feeds; ++feed) {
            const QString title = QStringLiteral("Site %1 news").arg(feed);
            insert.addBindValue(title);
            insert.addBindValue(title);
            insert.addBindValue(ServedAddress(feed));
            insert.addBindValue(QStringLiteral("http://site-%1.example/").arg(feed));
            insert.addBindValue(feed);
            ok = insert.exec();
        }
        if (!ok)
            std::fprintf(stderr, "QuiteRSS's feeds: %s\n", qPrintable(db.lastError().text()));
        ok = ok && db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peer"));
    return ok;
}

void PrintRow(const char *what, const QString &ours, const QString &peer, const QString &aim)
{
    std::printf("| %s | %s | %s | %s |\n", what, qPrintable(ours), qPrintable(peer),
                qPrintable(aim));
}

QString Ms(double ms)
{
    return ms < 0 ? QStringLiteral("-") : QString::number(ms, 'f', ms < 100 ? 1 : 0);
}

QString Mb(double mb)
{
    return QString::number(mb, 'f', 1);
}

QString PerDay(qint64 bytes)
{
    return QString::number(double(bytes) * RoundsADay / 1e6, 'f', 1);
}

// The child: the reader in this process on the offscreen platform, from a copy of the stored
// state the measured start had. Prints "stall", "round" and "click" lines for the parent.
int RunInProcess(const QString &dataHome, const QString &logPath)
{
    const QString store = dataHome + QStringLiteral("/wirelark/feeds.db");
    Platform platform = QuietDesktop();
    platform.notify = [](const QString &, const QStringList &, const std::function<void()> &) {
    };
    ReaderSession session(Settings{}, platform);
    Following following(Settings{}, platform);
    if (!following.open(store))
        return 1;
    MainWindow window(session, following, platform);
    window.show();
    RunEvents(500);
    auto *pane = window.findChild<FeedsPane *>(QStringLiteral("feedsPane"));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("itemList"));
    if (!pane || !list || following.feeds().size() != Feeds)
        return 1;
    const qint64 unreadBefore = following.unreadTotal();

    const qint64 from = LogSize(logPath);
    const LoopHeartbeat heartbeat;
    const qint64 pid = QCoreApplication::applicationPid();
    const double cpu = CpuMs(pid);
    QElapsedTimer clock;
    clock.start();
    following.fetchAllNow();
    // Over when every feed was asked and the new items are counted.
    const bool over = WaitFor(
        [&] {
            return following.unreadTotal() >= unreadBefore + Feeds / 2 &&
                   WireOf(ReadLog(logPath, from)).feedsAsked >= Feeds;
        },
        ReaderRoundBoundMs);
    const double wallMs = double(clock.nsecsElapsed()) / 1e6;
    const double cpuMs = CpuMs(pid) - cpu;
    RunEvents(1000);
    std::printf("round\t%d\t%.0f\t%.0f\n", over ? 1 : 0, wallMs, cpuMs);
    std::printf("stall\t%lld\n", static_cast<long long>(heartbeat.longestGapMs()));

    // A click on a feed the window does not show yet, to its 50 items painted.
    QList<double> clicks;
    for (int i = 0; i < Clicks; ++i) {
        QTreeWidgetItem *row = nullptr;
        for (QTreeWidgetItemIterator it(pane); *it && !row; ++it) {
            if ((*it)->text(0) == QStringLiteral("Site %1 news").arg(i * 37 + 11))
                row = *it;
        }
        if (!row)
            return 1;
        pane->scrollToItem(row);
        RunEvents(50);
        const QPoint at = pane->visualItemRect(row).center();
        QElapsedTimer click;
        click.start();
        QMouseEvent press(QEvent::MouseButtonPress, at, pane->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, pane->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(pane->viewport(), &press);
        QApplication::sendEvent(pane->viewport(), &release);
        window.repaint();
        clicks << double(click.nsecsElapsed()) / 1e6;
        if (list->count() < Items)
            return 1;
        RunEvents(50);
    }
    const Spread spread = SpreadOf(clicks);
    std::printf("click\t%.2f\t%.2f\n", spread.median, spread.max);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 4 && QByteArray(argv[1]) == "--in-process") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return RunInProcess(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    const bool withPeer = QFile::exists(PeerProgram) && !qEnvironmentVariableIsSet("WIRELARK_BENCH_NO_PEER");

    QTemporaryDir noFixtures;
    NginxServer nginx(FirstAddressByte, QStringLiteral(FOLLOWING_CONF), noFixtures.path());
    QString error;
    if (!noFixtures.isValid() || !nginx.start(&error)) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
        return 1;
    }
    const QString logPath = nginx.path() + QStringLiteral("/access.log");
    QList<OpmlOutline> outlines;
    for (int feed = 0; feed < Feeds; ++feed) {
        if (!nginx.serve(QStringLiteral("feed-%1.xml").arg(feed),
                         SiteFeed(feed, FirstNewest, Items))) {
            std::fprintf(stderr, "cannot serve the feeds\n");
            return 1;
        }
        outlines.append({QStringLiteral("Site %1 news").arg(feed), ServedAddress(feed),
                         QStringLiteral("http://site-%1.example/").arg(feed), {}});
    }
    QTemporaryDir files;
    const QString opml = files.filePath(QStringLiteral("feeds.opml"));
    if (!WriteFile(opml, WriteOpml(outlines, QStringLiteral("Feeds"),
                                   QDateTime::currentDateTimeUtc()))) {
        std::fprintf(stderr, "cannot write the OPML file\n");
        return 1;
    }

    const QString wirelarkProgram =
        qEnvironmentVariable("WIRELARK_BENCH_READER", QStringLiteral(WIRELARK_BINARY));
    Desktop ours(wirelarkProgram, {}, QStringLiteral("^Wirelark v"));
    Desktop peer(PeerProgram, {}, QStringLiteral("^QuiteRSS$"));

    // Following the feeds.
    QProcess import;
    import.setProcessEnvironment(ours.environment());
    import.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer importClock;
    importClock.start();
    import.start(wirelarkProgram, {QStringLiteral("--import"), opml});
    if (!import.waitForFinished(60000) || import.exitCode() != 0) {
        std::fprintf(stderr, "the import failed\n");
        return 1;
    }
    const double importMs = double(importClock.nsecsElapsed()) / 1e6;
    if (withPeer) {
        const double peerStarted = peer.start();
        QThread::msleep(3000);
        peer.stop();
        if (peerStarted < 0 ||
            !FollowInPeer(peer.dataHome() + QStringLiteral("/QuiteRss/QuiteRss/feeds.db"))) {
            std::fprintf(stderr, "QuiteRSS did not start or made no feed table\n");
            return 1;
        }
    }

    // Each reader in turn: a first start that reads every feed whole, then half the feeds
    // bring a new story and a second start is measured.
    const auto changeHalf = [&nginx](int newest) {
        for (int feed = 1; feed < Feeds; feed += 2)
            nginx.serve(QStringLiteral("feed-%1.xml").arg(feed), SiteFeed(feed, newest, Items));
    };
    std::fprintf(stderr, "Wirelark: every feed read whole\n");
    if (ours.start() < 0) {
        std::fprintf(stderr, "the reader's window did not come\n");
        return 1;
    }
    QThread::msleep(2000);
    const Round oursFirst = RunRound(ours, QStringLiteral("shift+F5"), logPath, ReaderRoundBoundMs);
    ours.stop();
    // What the in-process child starts from: the store as the measured start finds it.
    QTemporaryDir copy;
    const QString storeCopy = copy.filePath(QStringLiteral("wirelark"));
    const QString store = ours.dataHome() + QStringLiteral("/wirelark/");
    QDir().mkpath(storeCopy);
    for (const QString &name : QDir(store).entryList(QDir::Files))
        QFile::copy(store + name, storeCopy + u'/' + name);
    changeHalf(FirstNewest + 1);
    std::fprintf(stderr, "Wirelark: measured start\n");
    const Measured oursMeasured = MeasureReader(ours, QStringLiteral("Wirelark"),
                                                QStringLiteral("shift+F5"), logPath,
                                                ReaderRoundBoundMs);

    // The window's stalls and a click, in process, from the same stored state against the
    // same served files.
    std::fprintf(stderr, "Wirelark: in process\n");
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--in-process"), copy.path(), logPath});
    const bool childEnded = child.waitForFinished(ReaderRoundBoundMs + 60000);
    QHash<QByteArray, QList<QByteArray>> told;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1)
            told.insert(fields.first(), fields.mid(1));
    }
    const bool childOk = childEnded && child.exitCode() == 0 && told.contains("click");

    Round peerFirst;
    Measured peerMeasured{QStringLiteral("QuiteRSS"), -1, {}, {}};
    if (withPeer) {
        changeHalf(FirstNewest);
        std::fprintf(stderr, "QuiteRSS: every feed read whole\n");
        if (peer.start() >= 0) {
            QThread::msleep(3000);
            peerFirst = RunRound(peer, QStringLiteral("ctrl+F5"), logPath, PeerRoundBoundMs);
            peer.stop();
        }
        changeHalf(FirstNewest + 1);
        std::fprintf(stderr, "QuiteRSS: measured start\n");
        peerMeasured = MeasureReader(peer, peerMeasured.name, QStringLiteral("ctrl+F5"), logPath,
                                     PeerRoundBoundMs);
    }

    // A reader that asks for every feed whole, uncompressed, every time.
    const qint64 plainFrom = LogSize(logPath);
    QStringList curlArguments{QStringLiteral("--silent"), QStringLiteral("--user-agent"),
                              QStringLiteral("unconditional"), QStringLiteral("--noproxy"),
                              QStringLiteral("*")};
    for (int feed = 0; feed < Feeds; ++feed)
        curlArguments << QStringLiteral("--output") << QStringLiteral("/dev/null")
                      << ServedAddress(feed);
    Run(QStringLiteral("curl"), curlArguments);
    const Wire unconditional = WireOf(ReadLog(logPath, plainFrom));

    const Round &o = oursMeasured.round;
    const Round &p = peerMeasured.round;
    std::printf("%d feeds of %d items (a feed %lld bytes) on %d loopback addresses; nginx with "
                "ETag and gzip. Import of the OPML file by wirelark --import: %.0f ms.\n",
                Feeds, Items, static_cast<long long>(SiteFeed(0, FirstNewest, Items).size()),
                Addresses, importMs);
    std::printf("First rounds (every feed whole): Wirelark %s in %.1f s, %.1f CPU-s; "
                "QuiteRSS %s in %.1f s, %.1f CPU-s.\n\n",
                oursFirst.finished ? "over" : "NOT over", oursFirst.wallMs / 1000,
                oursFirst.cpuMs / 1000, peerFirst.finished ? "over" : "NOT over",
                peerFirst.wallMs / 1000, peerFirst.cpuMs / 1000);
    std::printf("| measured start, half the feeds answering 304 | Wirelark | QuiteRSS | aim |\n");
    std::printf("|---|---:|---:|---|\n");
    PrintRow("first window (ms)", Ms(oursMeasured.windowMs), Ms(peerMeasured.windowMs),
             QStringLiteral("<= %1").arg(AimWindowMs));
    PrintRow("title at the start", oursMeasured.title, peerMeasured.title, {});
    PrintRow("round over", o.finished ? QStringLiteral("yes") : QStringLiteral("no"),
             p.finished ? QStringLiteral("yes") : QStringLiteral("no"), {});
    PrintRow("round, wall (s)", QString::number(o.wallMs / 1000, 'f', 1),
             QString::number(p.wallMs / 1000, 'f', 1),
             QStringLiteral("<= %1").arg(AimRoundMs / 1000));
    PrintRow("round, CPU (s)", QString::number(o.cpuMs / 1000, 'f', 2),
             QString::number(p.cpuMs / 1000, 'f', 2),
             QStringLiteral("<= %1").arg(AimRoundCpuMs / 1000));
    PrintRow("resident after the round (MB)", Mb(o.resident.rssMb), Mb(p.resident.rssMb),
             QStringLiteral("<= %1, %2x lighter").arg(AimResidentMb).arg(AimLighter));
    PrintRow("  of which private (MB)", Mb(o.resident.anonMb), Mb(p.resident.anonMb), {});
    PrintRow("peak resident (MB)", Mb(o.resident.hwmMb), Mb(p.resident.hwmMb), {});
    PrintRow("requests (answers)", QStringLiteral("%1 (%2)").arg(o.wire.requests).arg(StatusesOf(o.wire)),
             QStringLiteral("%1 (%2)").arg(p.wire.requests).arg(StatusesOf(p.wire)), {});
    PrintRow("bytes sent to the servers, a round", QString::number(o.wire.received),
             QString::number(p.wire.received), {});
    PrintRow("bytes received from them, a round", QString::number(o.wire.sent),
             QString::number(p.wire.sent), {});
    PrintRow("MB a day, both ways, 48 rounds", PerDay(o.wire.received + o.wire.sent),
             PerDay(p.wire.received + p.wire.sent), {});
    std::printf("\nA reader fetching unconditionally (curl, no validators, no compression): "
                "%d requests (%s), %lld bytes sent and %lld received a round, %s MB a day.\n",
                unconditional.requests, qPrintable(StatusesOf(unconditional)),
                static_cast<long long>(unconditional.received),
                static_cast<long long>(unconditional.sent),
                qPrintable(PerDay(unconditional.received + unconditional.sent)));
    const double stall = childOk ? told.value("stall").value(0).toDouble() : -1;
    const double clickMedian = childOk ? told.value("click").value(0).toDouble() : -1;
    const double clickMax = childOk ? told.value("click").value(1).toDouble() : -1;
    const QList<QByteArray> childRound = told.value("round");
    std::printf("In process, offscreen, the same round from the same stored state: %s in %s s, "
                "%s CPU-s; the window's longest stall %s ms (aim <= %.0f); a click on a feed to "
                "its %d items painted: median %s ms, max %s ms of %d (aim <= %.0f).\n",
                childRound.value(0) == "1" ? "over" : "NOT over",
                qPrintable(QString::number(childRound.value(1).toDouble() / 1000, 'f', 1)),
                qPrintable(QString::number(childRound.value(2).toDouble() / 1000, 'f', 2)),
                qPrintable(Ms(stall)), AimStallMs, Items, qPrintable(Ms(clickMedian)),
                qPrintable(Ms(clickMax)), Clicks, AimClickMs);

    const bool met = childOk && o.finished && oursMeasured.windowMs >= 0 &&
                     oursMeasured.windowMs <= AimWindowMs && o.resident.rssMb <= AimResidentMb &&
                     (!withPeer || p.resident.rssMb >= AimLighter * o.resident.rssMb) &&
                     o.wallMs <= AimRoundMs && o.cpuMs <= AimRoundCpuMs && stall <= AimStallMs &&
                     clickMax <= AimClickMs;
    return met ? 0 : 2;
}
