// SPDX-License-Identifier: GPL-3.0-or-later
// Time from GO to the list for a feed on a loopback server, over http and over https, in
// process on the offscreen platform. The first https fetch also loads TLS, which a reader of
// http feeds never does; it is shown on its own.

#include "core/settings.h"
#include "feeds.h"
#include "loopbackserver.h"
#include "readerprocess.h"
#include "session/readersession.h"
#include "stats.h"
#include "window/mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkProxyFactory>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int ServerHostByte = 93;
constexpr int FeedItems = 50;
constexpr int DefaultRuns = 20;
constexpr int FetchTimeoutMs = 10000;

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : DefaultRuns;

    QTemporaryDir certs;
    const QString host = QStringLiteral("127.0.0.%1").arg(ServerHostByte);
    if (!certs.isValid() || !MakeCertificates(certs.path(), {host})) {
        std::fprintf(stderr, "cannot make the certificates\n");
        return 1;
    }
    LoopbackServer plain(ServerHostByte);
    LoopbackServer tls(ServerHostByte, ServerTls(certs.path(), host));
    if (!plain.isListening() || !tls.isListening()) {
        std::fprintf(stderr, "cannot listen on %s: %s %s\n", qPrintable(host),
                     qPrintable(plain.errorString()), qPrintable(tls.errorString()));
        return 1;
    }
    const QByteArray response = FeedResponse(NewsFeed(FeedItems));
    plain.setResponse(response);
    tls.setResponse(response);

    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        return 1;
    const Platform platform = QuietDesktop(certs.filePath(QStringLiteral("ca.pem")));
    ReaderSession session(Settings{}, platform);
    // Nothing is followed: its store is never opened.
    Following following(Settings{}, platform);
    MainWindow window(session, following, platform);
    window.show();
    auto *address = window.findChild<QLineEdit *>(QStringLiteral("addressBox"));
    auto *go = window.findChild<QPushButton *>(QStringLiteral("goButton"));
    auto *list = window.findChild<QListWidget *>(QStringLiteral("itemList"));

    // From the click on GO until the list holds the feed's entries.
    auto fetch = [&](const LoopbackServer &server) -> double {
        list->clear();
        address->setText(server.address(QStringLiteral("/news.xml")));
        QElapsedTimer clock;
        clock.start();
        go->click();
        if (!WaitFor([&] { return list->count() == FeedItems && go->isEnabled(); }, FetchTimeoutMs))
            return -1;
        return double(clock.nsecsElapsed()) / 1e6;
    };

    // What the first look at the environment's proxies costs, as the client's first Connect
    // makes it (libproxy starts there); later looks are cheap.
    QElapsedTimer proxyClock;
    proxyClock.start();
    QNetworkProxyFactory::systemProxyForQuery(
        QNetworkProxyQuery(QUrl(plain.address(QStringLiteral("/news.xml")))));
    const double firstProxyLookup = double(proxyClock.nsecsElapsed()) / 1e6;

    if (fetch(plain) < 0)
        return 1;
    const double firstTls = fetch(tls);
    QList<double> httpTimes;
    QList<double> httpsTimes;
    for (int i = 0; i < runs; ++i) {
        const double http = fetch(plain);
        const double https = fetch(tls);
        if (http < 0 || https < 0 || firstTls < 0) {
            std::fprintf(stderr, "a fetch did not complete\n");
            return 1;
        }
        httpTimes << http;
        httpsTimes << https;
    }

    std::printf("Time from GO to the list, %d items from a loopback server (ms, %d runs)\n\n",
                FeedItems, runs);
    std::printf("| %-26s | %6s | %6s | %6s | %6s |\n", "", "median", "min", "max", "stddev");
    std::printf("|----------------------------|-------:|-------:|-------:|-------:|\n");
    auto row = [](const char *name, const QList<double> &values) {
        const Spread s = SpreadOf(values);
        std::printf("| %-26s | %6.2f | %6.2f | %6.2f | %6.2f |\n", name, s.median, s.min, s.max,
                    s.stddev);
    };
    row("http", httpTimes);
    row("https", httpsTimes);
    row("https, first (loads TLS)", {firstTls});
    std::printf("\nFirst look at the environment's proxies: %.2f ms\n\n", firstProxyLookup);
    return 0;
}
