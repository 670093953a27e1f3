// SPDX-License-Identifier: GPL-3.0-or-later
// The reader with the real client against nginx on loopback: https with a certificate from a
// throwaway authority, another port, any case of scheme, chains of redirects, certificates
// that are not to be trusted, a proxy, and servers that never answer.

#include "controls.h"
#include "core/settings.h"
#include "nginxserver.h"
#include "scriptedserver.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

// Upper bound in milliseconds for each wait. The QTRY macros return as soon as their condition
// holds, so a large value costs time only when a test fails. It must stay well above the shortened
// time-outs that timeouts() sets.
constexpr int Timeout = 10000;
// The last byte of a 127.0.0.x address. With an address of its own, a server can take port 80 or
// 443 without colliding with the others.
constexpr int WebHost = 108;
constexpr int OtherHost = 109; // serves the web host's certificate
constexpr int ProxyHost = 110;
constexpr int SilentHost = 111;
constexpr int MuteHost = 112;
constexpr int QuietHost = 113;

QString at(int hostByte, const QString &rest)
{
    return QStringLiteral("127.0.0.%1").arg(hostByte) + rest;
}

// The rows expected for the fixture feed, compared exactly and in order.
const QStringList FeedEntries = {"...Ferry runs late", "...New buoy laid",
                                 "...Lighthouse open on Sunday"};

// The list box's texts from top to bottom. No rows give an empty list, which is what reach()
// expects after a failed fetch.
QStringList entries(const MainWindow &window)
{
    QStringList shown;
    for (int row = 0; row < Ui(window).itemList->count(); ++row)
        shown << Ui(window).itemList->item(row)->text();
    return shown;
}

// Every client the reader made is gone: no connection is left open.
bool clientsGone(const TestReader &reader)
{
    // A QPointer turns null when its object is deleted, so this checks for deletion and not just
    // for a closed socket. It also holds when no client was made.
    return std::all_of(reader.tp.clients.cbegin(), reader.tp.clients.cend(),
                       [](const QPointer<TcpClient> &client) { return client.isNull(); });
}

// A forward proxy of the test's own: a request in absolute form goes on to its host as it
// came, a CONNECT opens a tunnel. It notes the first line of each.
class RelayProxy : public QObject
{
public:
    // A failed listen() is not reported here, so the test has to ask isListening() before it
    // relies on the proxy.
    explicit RelayProxy(int hostByte)
    {
        server.listen(QHostAddress(at(hostByte, {})), 3128);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server.nextPendingConnection())
                take(client);
        });
    }
    bool isListening() const { return server.isListening(); }
    // One entry for each client connection whose head arrived whole, in that order. Later bytes on
    // the same connection are relayed without being noted.
    QStringList firstLines;

private:
    // Collects the client's bytes up to the blank line that ends the head, then opens a connection
    // to the host named there and copies bytes both ways until either side closes.
    void take(QTcpSocket *client)
    {
        // On the heap because a head may arrive in pieces and has to outlast a single readyRead
        // call. It is freed with the socket it belongs to.
        auto *head = new QByteArray;
        connect(client, &QObject::destroyed, this, [head] { delete head; });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            // Once relaying, the bytes must be left for the second readyRead handler connected
            // below. This one was connected first and runs first, so reading here would take them
            // from the tunnel.
            if (client->property("relaying").toBool())
                return;
            head->append(client->readAll());
            if (!head->contains("\r\n\r\n"))
                return;
            client->setProperty("relaying", true);
            const QByteArray line = head->left(head->indexOf("\r\n"));
            firstLines << QString::fromLatin1(line);
            const QList<QByteArray> words = line.split(' ');
            // A child of the client socket, so the deleteLater() above frees both ends together.
            auto *upstream = new QTcpSocket(client);
            // Goes direct whatever proxy is set for the application, since a proxied connection
            // could lead back to this relay.
            upstream->setProxy(QNetworkProxy::NoProxy);
            const bool tunnel = words.value(0) == "CONNECT";
            QByteArray forward;
            QString host;
            int port = 0;
            if (tunnel) {
                const QList<QByteArray> target = words.value(1).split(':');
                host = QString::fromLatin1(target.value(0));
                port = target.value(1).toInt();
                forward = head->mid(head->indexOf("\r\n\r\n") + 4);
            } else {
                const QUrl url(QString::fromLatin1(words.value(1)));
                host = url.host();
                port = url.port(80);
                // The head goes on unchanged, whole address included, which is how throughProxy()
                // can find the absolute form in the web server's log.
                forward = *head;
            }
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, tunnel, forward] {
                // The client is told of the tunnel only when the far end is connected, and before
                // any byte from there can reach it.
                if (tunnel)
                    client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                upstream->write(forward);
                // Bytes that came while the upstream was still connecting were left in the
                // client's buffer. No further readyRead need come for them, so they are sent on
                // now.
                if (client->bytesAvailable() > 0)
                    upstream->write(client->readAll());
            });
            connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(client->readAll());
            });
            connect(upstream, &QTcpSocket::readyRead, client,
                    [client, upstream] { client->write(upstream->readAll()); });
            // disconnectFromHost() first sends what is still waiting to be written, so the end of
            // an answer is not lost.
            connect(upstream, &QTcpSocket::disconnected, client,
                    [client] { client->disconnectFromHost(); });
            connect(upstream, &QTcpSocket::errorOccurred, client, [client, upstream] {
                // A close by the remote host is the normal end and is handled by disconnected
                // above. Other errors, such as a refused connection, may come without that signal,
                // so the client is dropped here instead of being left waiting.
                if (upstream->error() != QAbstractSocket::RemoteHostClosedError)
                    client->abort();
            });
            upstream->connectToHost(host, quint16(port));
        });
    }

    QTcpServer server;
};

} // namespace

// One nginx, started in initTestCase(), serves all the tests, while each test or data row builds
// its own reader from settings(), so that it trusts the throwaway authority. The tests drive the
// reader through its window and judge it by what the window shows, the saved address file and the
// request lines noted by the servers.
class TestReach : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void reach_data();
    void reach();
    void throughProxy();
    void timeouts_data();
    void timeouts();

private:
    Settings settings() const;

    // The current directory during the tests, so the relative RADirizur.ini that reach() opens is
    // found here.
    QTemporaryDir workDir;
    QTemporaryDir certs;
    // Declared after the directories and so destroyed before them: the server goes before the
    // certificates it was given.
    std::unique_ptr<NginxServer> web;
};

void TestReach::initTestCase()
{
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
    QVERIFY(certs.isValid());
    // Runs to its end before nginx starts, because nginx loads its certificates at start. The
    // certificate is asked for the web host's address alone, which is what makes the OtherHost row
    // fail.
    QCOMPARE(QProcess::execute(QStringLiteral(MAKE_TEST_CERTS), {certs.path(), at(WebHost, {})}),
             0);

    web = std::make_unique<NginxServer>(WebHost, QStringLiteral(TLS_CONF_TEMPLATE),
                                        QStringLiteral(FIXTURE_DIR));
    web->setValue("CERTS", certs.path().toLocal8Bit());
    web->setValue("OTHER", at(OtherHost, {}).toLatin1());
    QString error;
    QVERIFY2(web->start(&error), qPrintable(error));
}

// Qt Test calls this after each test function and each data row, failed ones included.
void TestReach::cleanup()
{
    ResetCursor();
}

// Without this authority file the https rows that expect a feed would end in a certificate
// failure. It returns a fresh copy, so timeouts() can shorten its own limits without touching
// other tests.
Settings TestReach::settings() const
{
    Settings s;
    s.testCaFile = certs.filePath(QStringLiteral("ca.pem"));
    return s;
}

void TestReach::reach_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("endsAt");      // the address box when the fetch is over
    QTest::addColumn<bool>("feed");           // the headlines are shown
    QTest::addColumn<QString>("description"); // the start of the description box, or empty

    const QString web = at(WebHost, {});
    const QString feed = web + QStringLiteral("/feed.xml");
    QTest::newRow("https") << "https://" + feed << "https://" + feed << true << QString();
    QTest::newRow("HTTPS") << "HTTPS://" + feed << "HTTPS://" + feed << true << QString();
    QTest::newRow("Http") << "Http://" + feed << "Http://" + feed << true << QString();
    QTest::newRow("another port") << "http://" + web + ":8080/feed.xml"
                                  << "http://" + web + ":8080/feed.xml" << true << QString();
    QTest::newRow("302, 307, 308 and 301 across ports and to https")
        << "http://" + web + "/chain-1"
        << "https://" + feed << true << QString();
    // Five moves are followed and the sixth is shown as an answer: hop-1 leads on to hop-6, whose
    // 301 is then reported.
    QTest::newRow("six moves in a row")
        << "http://" + web + "/hop-1"
        << "http://" + web + "/hop-6" << false
        << web + " answered 301 Moved Permanently for /hop-6";
    // The same limit ends the loop: from loop-a the five moves go to b, a, b, a, b, so the address
    // left standing is loop-b.
    QTest::newRow("loop") << "http://" + web + "/loop-a"
                          << "http://" + web + "/loop-b" << false
                          << web + " answered 301 Moved Permanently for /loop-b";
    QTest::newRow("certificate for another name")
        << "https://" + at(OtherHost, "/feed.xml") << "https://" + at(OtherHost, "/feed.xml")
        << false << "Certificate of " + at(OtherHost, {}) + " not trusted: ";
    QTest::newRow("certificate from an unknown authority")
        << "https://" + web + ":8443/feed.xml"
        << "https://" + web + ":8443/feed.xml" << false
        << "Certificate of " + web + " not trusted: ";
}

void TestReach::reach()
{
    QFETCH(QString, address);
    QFETCH(QString, endsAt);
    QFETCH(bool, feed);
    QFETCH(QString, description);

    TestReader reader(settings(), true);
    // A child widget counts as visible only when its window is shown, so the isVisible() waits
    // below depend on this.
    reader.window.show();
    reader.fetch(address);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    // A redirect starts the next fetch at once, so the last one is over when the list shows.
    QTRY_VERIFY_WITH_TIMEOUT(Ui(reader.window).itemList->isVisible() ||
                                 Ui(reader.window).descriptionBox->isVisible(),
                             Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(Ui(reader.window).addressBox->text(), endsAt);
    if (feed) {
        QCOMPARE(entries(reader.window), FeedEntries);
        QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("HARBOUR LIGHT\r\n"));
    } else {
        QCOMPARE(entries(reader.window), QStringList());
        QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
        QVERIFY2(Ui(reader.window).descriptionBox->toPlainText().startsWith(description),
                 qPrintable(Ui(reader.window).descriptionBox->toPlainText().left(300)));
    }
    // The file holds the address where the fetch ended, not the one typed, and that goes for
    // failed fetches too.
    QFile saved(QStringLiteral("RADirizur.ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), endsAt + QStringLiteral("\r\n"));
}

// The proxy the environment names gets an http request with the whole address, and a
// CONNECT for https; no_proxy sends a host past it, asked for the path alone.
void TestReach::throughProxy()
{
    RelayProxy proxy(ProxyHost);
    QVERIFY(proxy.isListening());
    const QByteArray proxyAddress = "http://" + at(ProxyHost, ":3128").toLatin1();
    qputenv("http_proxy", proxyAddress);
    qputenv("https_proxy", proxyAddress);
    // A no_proxy inherited from the caller's environment could send the web host past the proxy
    // and leave firstLines empty.
    qunsetenv("no_proxy");
    // A failed QCOMPARE returns from the function at once, so the variables are cleared by a
    // guard. Left set, they would send the fetches of timeouts() to a proxy that is gone.
    const auto unset = qScopeGuard([] {
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
        qunsetenv("no_proxy");
    });

    const QString feed = at(WebHost, "/feed.xml");
    TestReader reader(settings(), true);
    reader.fetch("http://" + feed);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(entries(reader.window), FeedEntries);

    reader.fetch("https://" + feed);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(entries(reader.window), FeedEntries);

    QCOMPARE(proxy.firstLines, (QStringList{"GET http://" + feed + " HTTP/1.1",
                                            "CONNECT " + at(WebHost, ":443") + " HTTP/1.1"}));
    // Inside the tunnel the server itself is spoken to.
    QCOMPARE(web->requestLines().mid(web->requestLines().size() - 2),
             (QStringList{"GET http://" + feed + " HTTP/1.1", "GET /feed.xml HTTP/1.1"}));

    // Set while the same reader lives on, so this also checks that the variable is heeded for a
    // later fetch. The count of first lines stays at 2 because the proxy sees nothing new.
    qputenv("no_proxy", at(WebHost, {}).toLatin1());
    reader.fetch("http://" + feed);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(entries(reader.window), FeedEntries);
    QCOMPARE(proxy.firstLines.size(), 2);
    QCOMPARE(web->requestLines().constLast(), QStringLiteral("GET /feed.xml HTTP/1.1"));
}

// With the time-outs shortened: a connection that never opens and one that opens but never
// answers fail and say so; one that sends a feed and then nothing more shows the feed.
void TestReach::timeouts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("description");
    // A TLS handshake that the server never answers keeps the connection from opening.
    QTest::newRow("never opens") << "https://" + at(SilentHost, "/feed.xml")
                                 << "Cannot reach " + at(SilentHost, ": timed out");
    QTest::newRow("never answers")
        << at(MuteHost, "/feed.xml") << "Cannot reach " + at(MuteHost, ": no answer");
    // An empty description stands for success: timeouts() then expects the headlines.
    QTest::newRow("answers, then nothing") << at(QuietHost, "/feed.xml") << QString();
}

void TestReach::timeouts()
{
    QFETCH(QString, address);
    QFETCH(QString, description);

    // Nothing reads from or writes to the connections of these two servers. A listening port is
    // enough for TCP to connect, after which the client hears nothing.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress(at(SilentHost, {})), 443));
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress(at(MuteHost, {})), 80));
    ScriptedServer quiet(QuietHost);
    QFile feedFile(QStringLiteral(FIXTURE_DIR "/feed.xml"));
    QVERIFY(feedFile.open(QIODevice::ReadOnly));
    // The head gives no length and the connection stays open, so nothing tells the reader that the
    // body is complete; only the idle time-out can end this fetch.
    quiet.respondAndStayOpen({"HTTP/1.1 200 OK\r\n\r\n", feedFile.readAll()});

    Settings s = settings();
    // The two limits differ, and the check below that at least 500 ms passed uses the smaller, so
    // it suits every row.
    s.openTimeoutMs = 500;
    s.idleTimeoutMs = 700;
    TestReader reader(s, true);
    reader.window.show();
    QElapsedTimer took;
    took.start();
    reader.fetch(address);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    qInfo("ended after %lld ms", took.elapsed());
    QVERIFY(took.elapsed() >= 500);

    if (description.isEmpty()) {
        QCOMPARE(entries(reader.window), FeedEntries);
        return;
    }
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(), description);
    // Waited for rather than checked once, as a client may be deleted only after the fetch is
    // reported finished.
    QTRY_VERIFY_WITH_TIMEOUT(clientsGone(reader), Timeout);
}

QTEST_MAIN(TestReach)
#include "tst_reach.moc"
