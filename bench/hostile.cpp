// SPDX-License-Identifier: GPL-3.0-or-later
// What each hostile server or feed costs the reader: its peak resident memory, the longest
// time its window's event loop stalled, and what the window showed. Each case runs in a
// fresh process (this program again, with the case's name) on the offscreen platform, with
// its servers in threads of their own; a case that runs past its time or past 2 GB is ended.
// Written against the calls every build of the reader has, so that older builds can be
// measured too.

#include "core/settings.h"
#include "loopbackserver.h"
#include "readerprocess.h"
#include "retrieval/networkclient.h"
#include "session/readersession.h"
#include "support/hostileserver.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int NormalHost = 170;
constexpr int HostileHost = 171;
constexpr int TlsHost = 172;
// How long a hostile fetch may go before GO takes the normal feed instead.
constexpr int HoldMs = 15000;
constexpr int NormalFetchMs = 5000;
// Whatever a server sends, the reader stays under this, and its window never stalls as long.
constexpr int AimPeakMb = 200;
constexpr int AimStallMs = 100;
// A child past these is ended.
constexpr int CaseCapMs = 30000;
constexpr qint64 MostResidentKb = qint64(2) * 1024 * 1024;

// One line to the parent: what it is, a tab, its value.
void Report(const char *what, const QByteArray &value)
{
    std::printf("%s\t%s\n", what, value.constData());
    std::fflush(stdout);
}

// Lets events run for ms.
void Pause(int ms)
{
    WaitFor([] { return false; }, ms);
}

struct Case
{
    const char *name;
    std::function<HostileAnswer()> answer;
    bool tls = false;
    bool showFirstItem = false; // click the first entry once the list is there
    bool pollAfter = false;     // poll the normal feed once it is shown
};

const QList<Case> &Cases()
{
    static const QList<Case> cases{
        {"endless head", Hostile::EndlessHead},
        {"200 MB body", Hostile::HugeBody},
        {"50 MB line without a tag", Hostile::LongLine},
        {"10 GB gzip bomb",
         [] {
             return Hostile::Bomb(HostileAnswer::Coding::Gzip);
         }},
        {"10 GB deflate bomb",
         [] {
             return Hostile::Bomb(HostileAnswer::Coding::Deflate);
         }},
        {"5 MB title", Hostile::LongTitle, false, true},
        {"400 KB word in a title", Hostile::LongWord, false, true},
        {"10 MB of &amp; in a description", Hostile::Ampersands, false, true},
        {"20 MB HTML description", [] { return Hostile::LongDescription(true); }, false, true},
        {"20 MB plain description", [] { return Hostile::LongDescription(false); }, false, true},
        {"tables nested 30 deep", Hostile::NestedTables, false, true},
        {"503 for a day, then another host", Hostile::Unavailable, false, false, true},
        {"one byte a second", Hostile::Drip},
        {"silent server", Hostile::Silent},
        {"TLS close alert, TCP left open", Hostile::CloseAlertOnly, true},
    };
    return cases;
}

// The start of the description box's first line, and its size when large.
QString Told(const QTextEdit *box)
{
    const QString text = box->toPlainText();
    if (text.isEmpty())
        return QStringLiteral("empty box");
    QString line = text.section(u'\n', 0, 0);
    if (line.size() > 48)
        line = line.left(45) + QStringLiteral("...");
    QString told = QStringLiteral("\"%1\"").arg(line);
    if (text.size() > 1000)
        told += QStringLiteral(" (%L1 characters)").arg(text.size());
    return told;
}

// One case, in this process: prints "peak MiB<TAB>stall ms<TAB>what showed".
int RunCase(const Case &which)
{
    QTemporaryDir certs;
    const QString tlsHost = QStringLiteral("127.0.0.%1").arg(TlsHost);
    if (!certs.isValid() || !MakeCertificates(certs.path(), {tlsHost}))
        return 1;
    // The client trusts the throwaway authority through the default configuration, which
    // every build's client starts from.
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates(QSslCertificate::fromPath(certs.filePath(QStringLiteral("ca.pem"))));
    QSslConfiguration::setDefaultConfiguration(trust);

    const HostileServer hostile(
        which.tls ? TlsHost : HostileHost,
        [make = which.answer](const QByteArray &) { return make(); },
        which.tls ? std::optional(ServerTls(certs.path(), tlsHost)) : std::nullopt);
    const HostileServer normal(NormalHost,
                               [](const QByteArray &) { return Hostile::Feed("Good news"); });
    if (!hostile.isListening() || !normal.isListening())
        return 1;

    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        return 1;
    Platform platform;
    platform.makeClient = [](QObject *parent) {
        return new NetworkClient(parent);
    };
    platform.startProgram = [](const QString &, const QStringList &) {
    };
    platform.messageBox = [](QWidget *, const QString &, const QString &) {
    };
    platform.beep = [] {
    };
    platform.endProgram = [] {
    };
    ReaderSession session(Settings{}, platform);
    // Nothing is followed: its store is never opened.
    Following following(Settings{}, platform);
    MainWindow window(session, following, platform);
    window.show();
    auto *address = window.findChild<QLineEdit *>(QStringLiteral("addressBox"));
    auto *go = window.findChild<QPushButton *>(QStringLiteral("goButton"));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("itemList"));
    auto *box =
        qobject_cast<QTextEdit *>(window.findChild<QWidget *>(QStringLiteral("descriptionBox")));
    if (!address || !go || !list || !box)
        return 1;
    Pause(200);

    const auto type = [address](const QString &text) {
        address->setText(text);
        emit address->textEdited(text);
    };
    // The fetch is over and its outcome shown (a large answer is read after the fetch).
    const auto ended = [go, list, box] {
        return go->isEnabled() && !QGuiApplication::overrideCursor() &&
               (list->count() > 0 || !box->document()->isEmpty());
    };

    // What the first fetch of a process costs (the first look at the environment's proxies,
    // loading TLS) is no part of a case: a normal fetch goes first, and TLS is loaded.
    QSslSocket::supportsSsl();
    type(normal.address(QStringLiteral("/feed.xml")));
    go->click();
    if (!WaitFor([&] { return list->count() == 3 && ended(); }, NormalFetchMs))
        return 1;

    QString showed;
    const LoopHeartbeat heartbeat;
    // Tells the parent the longest stall so far from a thread of its own, also while the
    // window's loop is stalled, in case the case is ended before it ends.
    std::jthread watcher([&heartbeat](const std::stop_token &stop) {
        while (!stop.stop_requested()) {
            Report("stall", QByteArray::number(heartbeat.longestGapMs()));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    QElapsedTimer clock;
    clock.start();
    type(hostile.address(QStringLiteral("/feed.xml")));
    go->click();
    if (WaitFor(ended, HoldMs)) {
        showed = QStringLiteral("ended in %1 s: ").arg(double(clock.elapsed()) / 1000, 0, 'f', 1);
        if (list->count() > 0)
            showed += QStringLiteral("%1 entries, ").arg(list->count());
        showed += Told(box);
        if (which.showFirstItem && list->count() > 0) {
            Report("showed", (showed + QStringLiteral("; the first entry clicked")).toUtf8());
            list->setCurrentRow(0);
            emit list->clicked(list->model()->index(0, 0));
            Pause(300);
            showed += QStringLiteral("; item: ") + Told(box);
        }
    } else {
        showed = QStringLiteral("still fetching after %1 s").arg(HoldMs / 1000);
    }
    Report("showed", (showed + QStringLiteral("; GO to another feed")).toUtf8());

    // The normal feed next, from another host.
    type(normal.address(QStringLiteral("/feed.xml")));
    const bool goTaken = go->isEnabled();
    go->click();
    const bool listed = WaitFor([&] { return list->count() == 3 && ended(); }, NormalFetchMs);
    showed += listed    ? QStringLiteral("; GO: list")
              : goTaken ? QStringLiteral("; GO: no list")
                        : QStringLiteral("; GO disabled");
    if (which.pollAfter && listed) {
        const int requests = normal.requests();
        for (int tick = 0; tick < 5; ++tick)
            session.pollTick();
        const bool polled = WaitFor([&] { return normal.requests() > requests; }, NormalFetchMs);
        showed += polled ? QStringLiteral("; its poll went") : QStringLiteral("; its poll held");
    }
    // Read before the watcher is joined: the join waits out its sleep.
    const qint64 longestStall = heartbeat.longestGapMs();
    watcher.request_stop();
    watcher.join();
    Report("stall", QByteArray::number(longestStall));
    Report("showed", showed.toUtf8());
    Report("peak", QByteArray::number(PeakResidentMiB()));
    return 0;
}

struct Outcome
{
    QString peakMb;
    QString stallMs;
    QString showed;
};

qint64 StatusKb(qint64 pid, const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Runs the case in a child, watching its memory and its time.
Outcome Measure(const QString &program, int index)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--case"), QString::number(index)});
    if (!child.waitForStarted())
        return {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("did not start")};
    QElapsedTimer clock;
    clock.start();
    qint64 peakKb = 0;
    QString ending;
    while (!child.waitForFinished(10)) {
        const qint64 rss = StatusKb(child.processId(), "VmRSS");
        peakKb = std::max(peakKb, StatusKb(child.processId(), "VmHWM"));
        if (rss > MostResidentKb)
            ending = QStringLiteral("killed past 2 GB");
        else if (clock.elapsed() > CaseCapMs)
            ending = QStringLiteral("stuck after %1 s").arg(CaseCapMs / 1000);
        if (!ending.isEmpty()) {
            child.kill();
            child.waitForFinished();
            break;
        }
    }
    // The last of each line the child reported.
    QHash<QByteArray, QString> last;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab > 0)
            last.insert(line.left(tab), QString::fromUtf8(line.mid(tab + 1)));
    }
    const QString stall = last.value("stall", QStringLiteral("-"));
    const QString showed = last.value("showed");
    if (!ending.isEmpty())
        return {QString::number(peakKb / 1024), QStringLiteral("at least ") + stall,
                showed.isEmpty() ? ending : showed + QStringLiteral("; ") + ending};
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        !last.contains("peak"))
        return {QString::number(peakKb / 1024), stall,
                QStringLiteral("crashed or failed (exit %1)").arg(child.exitCode())};
    return {last.value("peak"), stall, showed};
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 3 && QByteArray(argv[1]) == "--case") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The servers are the bench's own on loopback: nothing may stand between.
        for (const char *name :
             {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
            qunsetenv(name);
        QApplication app(argc, argv);
        const int index = QByteArray(argv[2]).toInt();
        if (index < 0 || index >= Cases().size())
            return 1;
        return RunCase(Cases().at(index));
    }
    QCoreApplication app(argc, argv);
    const QString program = QCoreApplication::applicationFilePath();
    std::printf("Hostile servers and feeds: the reader's peak resident memory, the longest stall "
                "of its window's event loop (a 5 ms timer), and what the window showed; a case "
                "ends past %d s or 2 GB\n\n",
                CaseCapMs / 1000);
    std::printf("| case | peak MB | longest stall ms | what showed |\n|---|---:|---:|---|\n");
    int missed = 0;
    for (int index = 0; index < Cases().size(); ++index) {
        const Outcome outcome = Measure(program, index);
        std::printf("| %s | %s | %s | %s |\n", Cases().at(index).name, qPrintable(outcome.peakMb),
                    qPrintable(outcome.stallMs), qPrintable(outcome.showed));
        std::fflush(stdout);
        // A figure that is no plain number (a case ended, or one that failed) misses too.
        bool peakRead = false;
        bool stallRead = false;
        const int peak = outcome.peakMb.toInt(&peakRead);
        const int stall = outcome.stallMs.toInt(&stallRead);
        if (!peakRead || !stallRead || peak >= AimPeakMb || stall >= AimStallMs)
            ++missed;
    }
    std::printf("\nAim: under %d MB and no stall of %d ms or more, whatever a server sends; %d "
                "of %d cases miss it\n",
                AimPeakMb, AimStallMs, missed, int(Cases().size()));
    return missed > 0 ? 2 : 0;
}
