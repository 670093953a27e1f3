// SPDX-License-Identifier: GPL-3.0-or-later
// Background polling of many followed feeds against nginx on 127.0.0.240-249: "fetch all
// now" of 1000 feeds on 50 host names (five names an address, as virtual hosts are), first
// whole and then answered 304, with its wall time, CPU time and peak memory; then the idle
// cost of following them, in wakeups a minute, while none is due.

#include "core/settings.h"
#include "feeds.h"
#include "procstatus.h"
#include "retrieval/networkclient.h"
#include "session/feedpoller.h"
#include "support/nginxserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int FirstHostByte = 240;
constexpr int Addresses = 10;
constexpr int DefaultFeeds = 1000;
constexpr int DefaultHosts = 50;
constexpr int DefaultIdleSeconds = 60;
constexpr int FeedItems = 20;
constexpr int PassBoundMs = 300000;

long voluntarySwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// The real client, with each bench host name taken to its loopback address as a resolver
// would: "feeds-17.poll.example" is 127.0.0.247.
class MappedClient final : public TcpClient
{
public:
    MappedClient(QObject *parent, ClientTimeouts timeouts)
        : TcpClient(parent), inner(new NetworkClient(this, timeouts))
    {
        connect(inner, &TcpClient::connected, this, &TcpClient::connected);
        connect(inner, &TcpClient::readyRead, this, &TcpClient::readyRead);
        connect(inner, &TcpClient::disconnected, this, &TcpClient::disconnected);
        connect(inner, &TcpClient::errorOccurred, this, &TcpClient::errorOccurred);
    }
    void connectToHost(const QString &host, quint16 port, bool secure) override
    {
        const int number = host.section(u'.', 0, 0).section(u'-', 1).toInt();
        inner->connectToHost(QStringLiteral("127.0.0.%1").arg(FirstHostByte + number % Addresses),
                             port, secure);
    }
    void write(const QByteArray &bytes) override { inner->write(bytes); }
    QByteArray readAll() override { return inner->readAll(); }
    void abort() override { inner->abort(); }
    bool forwardsThroughProxy() const override { return inner->forwardsThroughProxy(); }
    ConnectionFailure failure() const override { return inner->failure(); }

private:
    NetworkClient *inner;
};

struct Pass
{
    double wallMs = 0;
    double cpuMs = 0;
    QHash<int, int> statuses; // 0 for a failure
    int mostInFlight = 0;
};

// What the store would keep of each answer; the answers themselves are dropped, as a store
// drops them once their items are saved.
struct Kept
{
    Validators validators;
    FeedPace pace;
};

// "Fetch all now", until every feed has been answered or the bound.
Pass fetchAll(FeedPoller &poller, int feeds, QHash<qint64, Kept> &kept)
{
    Pass pass;
    int ended = 0;
    QEventLoop loop;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
    const QMetaObject::Connection counting =
        QObject::connect(&poller, &FeedPoller::polled, &loop, [&](const PollResult &result) {
            pass.mostInFlight = std::max(pass.mostInFlight, poller.inFlight() + 1);
            pass.statuses[result.answer
                              ? (result.answer->notModified ? 304 : result.answer->status.code)
                              : 0] += 1;
            if (result.answer)
                kept[result.feedId] = {result.answer->validators(), result.pace};
            if (++ended == feeds)
                loop.quit();
        });
    const double cpu = CpuMs(QCoreApplication::applicationPid());
    QElapsedTimer wall;
    wall.start();
    bound.start(PassBoundMs);
    poller.fetchAllNow();
    if (ended < feeds)
        loop.exec();
    pass.wallMs = double(wall.nsecsElapsed()) / 1e6;
    pass.cpuMs = CpuMs(QCoreApplication::applicationPid()) - cpu;
    QObject::disconnect(counting);
    return pass;
}

void printPass(const char *name, const Pass &pass, int feeds)
{
    QStringList statuses;
    for (auto it = pass.statuses.cbegin(); it != pass.statuses.cend(); ++it)
        statuses << QStringLiteral("%1x%2").arg(it.value()).arg(it.key() ? it.key() : 0);
    std::printf("| %-28s | %8.0f | %8.0f | %7.1f | %11d | %s |\n", name, pass.wallMs, pass.cpuMs,
                double(feeds) * 1000 / pass.wallMs, pass.mostInFlight,
                qPrintable(statuses.join(u' ')));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int feeds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultFeeds;
    const int hosts = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : DefaultHosts;
    const int idleSeconds =
        argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : DefaultIdleSeconds;

    QTemporaryDir noFixtures;
    NginxServer nginx(FirstHostByte, QStringLiteral(POLLING_CONF), noFixtures.path());
    QString error;
    if (!noFixtures.isValid() || !nginx.start(&error) ||
        !nginx.serve(QStringLiteral("feed.xml"), NewsFeed(FeedItems))) {
        std::fprintf(stderr, "nginx: %s\n", qPrintable(error));
        return 1;
    }

    const Settings settings;
    Platform platform;
    const ClientTimeouts timeouts{settings.openTimeoutMs, settings.idleTimeoutMs};
    platform.makeClient = [timeouts](QObject *parent) {
        return new MappedClient(parent, timeouts);
    };
    const qint64 pid = QCoreApplication::applicationPid();
    const ResidentFigures before = ReadResident(pid);

    FeedPoller poller(settings, platform);
    QList<PolledFeed> followed;
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    for (int i = 0; i < feeds; ++i) {
        PolledFeed feed;
        feed.id = i;
        feed.address =
            QStringLiteral("http://feeds-%1.poll.example/feed-%2.xml").arg(i % hosts).arg(i);
        feed.due = later;
        followed << feed;
    }
    poller.addFeeds(followed);

    std::printf("%d feeds on %d host names (%d addresses), a %d KB feed of %d items\n\n", feeds,
                hosts, Addresses, int(NewsFeed(FeedItems).size() / 1024), FeedItems);
    std::printf("| %-28s | %8s | %8s | %7s | %11s | %s |\n", "fetch all now", "wall ms", "CPU ms",
                "feeds/s", "most at once", "answers");
    std::printf("|------------------------------|----------|----------|---------|-------------|----"
                "-----|\n");
    QHash<qint64, Kept> kept;
    const Pass whole = fetchAll(poller, feeds, kept);
    printPass("whole answers", whole, feeds);

    // The store keeps each answer's validators: the next pass is conditional.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        PolledFeed feed = followed[qsizetype(it.key())];
        feed.validators = it->validators;
        feed.pace = it->pace;
        feed.due = later;
        poller.updateFeed(feed);
    }
    const Pass conditional = fetchAll(poller, feeds, kept);
    printPass("conditional (304)", conditional, feeds);
    const ResidentFigures afterConditional = ReadResident(pid);

    std::printf("\nresident: %.1f MB before, %.1f MB after the passes; peak %.1f MB (%.1f MB "
                "over the start)\n",
                before.rssMb, afterConditional.rssMb, afterConditional.hwmMb,
                afterConditional.hwmMb - before.rssMb);

    // Every feed is now due in half an hour or more: the poller only waits.
    QEventLoop idle;
    QTimer::singleShot(idleSeconds * 1000, &idle, &QEventLoop::quit);
    const long switches = voluntarySwitches();
    const double cpu = CpuMs(QCoreApplication::applicationPid());
    idle.exec();
    // Less the one that ends the wait.
    const double wakeups = double(voluntarySwitches() - switches - 1);
    std::printf("idle, %d feeds followed, none due: %.1f wakeups a minute, %.2f ms CPU a minute "
                "(over %d s)\n",
                int(poller.followed()), wakeups * 60 / idleSeconds,
                (CpuMs(QCoreApplication::applicationPid()) - cpu) * 60 / idleSeconds, idleSeconds);
    return 0;
}
