// SPDX-License-Identifier: GPL-3.0-or-later
// The real client alone, against loopback servers: bytes go out and come in as they are,
// plain and over TLS; every way a connection fails is told once, in words; and the
// program's own abort() is never told back.

#include "retrieval/networkclient.h"
#include "scriptedserver.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <unistd.h>

namespace {

constexpr int Timeout = 5000;
// How long a test goes on watching for a signal that must not come.
constexpr int QuietMs = 300;
constexpr int PlainHost = 16;
constexpr int TlsHost = 17;
constexpr int SilentHost = 19;
constexpr int NobodyHost = 20;
constexpr int ProxyHost = 21;

QString at(int hostByte)
{
    return QStringLiteral("127.0.0.%1").arg(hostByte);
}

const QByteArray Request = "GET /feed.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
// Bytes that are no text in any encoding, a line break of the wrong kind, and a NUL.
constexpr char OddBytes[] = "GET /caf\xC3\xA9.xml HTTP/1.1\r\nX-Bytes: \xFF\n\0\x01\r\n\r\n";
const QByteArray OddRequest(OddBytes, sizeof OddBytes - 1);

// What one client told, signal by signal, and the bytes it gave.
struct Watch
{
    explicit Watch(TcpClient &client)
        : connected(&client, &TcpClient::connected), readyRead(&client, &TcpClient::readyRead),
          disconnected(&client, &TcpClient::disconnected),
          failed(&client, &TcpClient::errorOccurred)
    {}
    int ends() const { return int(disconnected.count() + failed.count()); }

    QSignalSpy connected;
    QSignalSpy readyRead;
    QSignalSpy disconnected;
    QSignalSpy failed;
};

// A TLS server on 127.0.0.N:443 with the certificate given: it answers every request with
// the answer and closes, or only sends TLS's close alert and keeps the TCP connection open.
class TlsServer : public QSslServer
{
public:
    TlsServer(int hostByte, const QString &certificate, const QString &key,
              const QByteArray &answer, bool alertOnly = false)
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(QSslCertificate::fromPath(certificate).value(0));
        QFile keyFile(key);
        if (keyFile.open(QIODevice::ReadOnly))
            configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        setSslConfiguration(configuration);
        listen(QHostAddress(at(hostByte)), 443);
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this, answer, alertOnly] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answer, alertOnly] {
                    requests << socket->readAll();
                    socket->write(answer);
                    // Qt closes its descriptor after the alert; a second one holds TCP open.
                    if (alertOnly)
                        heldOpen << ::dup(int(socket->socketDescriptor()));
                    socket->disconnectFromHost();
                });
            }
        });
    }
    ~TlsServer() override
    {
        for (const int descriptor : std::as_const(heldOpen))
            ::close(descriptor);
    }
    QList<QByteArray> requests;
    QList<int> heldOpen;
};

enum class Peer
{
    Nobody,         // nothing listens
    NoSuchHost,     // the name does not resolve
    SilentTls,      // accepts, never answers the handshake
    Mute,           // accepts, never sends
    HeadThenSilent, // sends a line, then nothing
    ClosesAtOnce,   // accepts the TLS connection and closes it
    Stranger,       // a certificate from an authority the client does not trust
    ProxyDown,      // the proxy the environment names does not listen
    ProxyLogin,     // the proxy asks for a login
};

} // namespace

Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(ConnectionFailure::Kind)

class TestNetworkClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void exchange_data();
    void exchange();
    void abortIsSilent_data();
    void abortIsSilent();
    void failures_data();
    void failures();

private:
    QString cert(const QString &name) const { return certs.filePath(name); }

    QTemporaryDir certs;
};

void TestNetworkClient::initTestCase()
{
    // Only the proxy a case names may stand between.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
    QVERIFY(certs.isValid());
    QCOMPARE(QProcess::execute(QStringLiteral(MAKE_TEST_CERTS), {certs.path(), at(TlsHost)}), 0);
}

void TestNetworkClient::cleanup()
{
    qunsetenv("http_proxy");
    qunsetenv("https_proxy");
}

void TestNetworkClient::exchange_data()
{
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("readAtEnd"); // take the bytes only once the peer has closed
    QTest::addColumn<bool>("alertOnly"); // TLS's close alert, the TCP connection left open

    QTest::newRow("plain, read as they come") << false << false << false;
    QTest::newRow("plain, read after the close") << false << true << false;
    QTest::newRow("TLS, read as they come") << true << false << false;
    QTest::newRow("TLS, read after the close") << true << true << false;
    QTest::newRow("TLS close alert, TCP open") << true << false << true;
    QTest::newRow("TLS close alert, TCP open, read after it") << true << true << true;
}

// The request goes out byte for byte and the answer comes in byte for byte: no line break
// dropped, no text decoded, nothing inflated. The peer's close is told once, after which what
// it sent is still there to read; over TLS its close alert is that close, whether or not TCP
// closes too. The client's time-outs are longer than the wait: a close missed fails the case.
void TestNetworkClient::exchange()
{
    QFETCH(bool, secure);
    QFETCH(bool, readAtEnd);
    QFETCH(bool, alertOnly);

    const QList<QByteArray> answer = {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n",
                                      QByteArray("\x1f\x8b\x08\0\r\n\r", 7), "caf\xC3",
                                      "\xA9\n\xFF"};
    std::unique_ptr<ScriptedServer> plain;
    std::unique_ptr<TlsServer> tls;
    if (secure) {
        tls = std::make_unique<TlsServer>(
            TlsHost, cert(QStringLiteral("server-%1.pem").arg(at(TlsHost))),
            cert(QStringLiteral("server-%1.key").arg(at(TlsHost))), answer.join(), alertOnly);
        QVERIFY(tls->isListening());
    } else {
        plain = std::make_unique<ScriptedServer>(PlainHost);
        QVERIFY(plain->isListening());
        plain->respond(answer);
    }

    NetworkClient client(nullptr, {Timeout, 2 * Timeout}, cert(QStringLiteral("ca.pem")));
    Watch watch(client);
    QByteArray received;
    connect(&client, &TcpClient::connected, &client, [&] { client.write(OddRequest); });
    connect(&client, &TcpClient::readyRead, &client, [&] {
        if (!readAtEnd)
            received += client.readAll();
    });
    connect(&client, &TcpClient::disconnected, &client, [&] { received += client.readAll(); });
    client.connectToHost(at(secure ? TlsHost : PlainHost), secure ? 443 : 80, secure);
    QTRY_COMPARE_WITH_TIMEOUT(watch.ends(), 1, Timeout);
    QTest::qWait(QuietMs);

    QVERIFY2(watch.failed.isEmpty(), qPrintable(client.failure().text));
    QCOMPARE(watch.connected.count(), 1);
    QCOMPARE(watch.disconnected.count(), 1);
    QVERIFY(!watch.readyRead.isEmpty());
    QVERIFY(!client.forwardsThroughProxy());
    QCOMPARE(received, answer.join());
    QCOMPARE(secure ? tls->requests.join() : plain->requests.join(), OddRequest);
}

void TestNetworkClient::abortIsSilent_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("while connecting") << "connecting";
    QTest::newRow("while open") << "open";
    QTest::newRow("peer closing") << "peer closing";
}

// Whatever the state of the connection, abort() ends it at once and no signal follows; the
// server sees it closed.
void TestNetworkClient::abortIsSilent()
{
    QFETCH(QString, when);

    ScriptedServer server(PlainHost);
    QVERIFY(server.isListening());
    NetworkClient client;
    Watch watch(client);
    connect(&client, &TcpClient::connected, &client, [&] { client.write(Request); });

    if (when == QLatin1String("connecting")) {
        server.respondAndStayOpen({"hello"});
        client.connectToHost(server.host(), 80, false);
        client.abort();
    } else if (when == QLatin1String("open")) {
        server.respondAndStayOpen({"hello"});
        client.connectToHost(server.host(), 80, false);
        QVERIFY(watch.readyRead.wait(Timeout));
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, Timeout);
        client.abort();
    } else {
        // The server sends and closes at once; the client is aborted while it takes the
        // bytes, when the peer's close may already be on its way.
        server.pauseMs = 0;
        server.respond({"hello"});
        connect(&client, &TcpClient::readyRead, &client, [&] {
            client.readAll();
            client.abort();
        });
        client.connectToHost(server.host(), 80, false);
        QVERIFY(watch.readyRead.wait(Timeout));
    }
    QTest::qWait(QuietMs);
    QCOMPARE(watch.ends(), 0);
    if (when == QLatin1String("connecting"))
        QCOMPARE(watch.connected.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, Timeout);
}

void TestNetworkClient::failures_data()
{
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<ConnectionFailure::Kind>("kind");
    QTest::addColumn<QString>("text"); // the whole text, or its start when it ends in ": "
    QTest::addColumn<bool>("opened");  // connected() came before the failure

    using Kind = ConnectionFailure::Kind;
    const QString silent = at(SilentHost);
    QTest::newRow("refused") << Peer::Nobody << false << Kind::Refused
                             << "Cannot reach " + at(NobodyHost) + ": connection refused" << false;
    QTest::newRow("host not found") << Peer::NoSuchHost << false << Kind::Unreachable
                                    << "Cannot reach nohost.invalid: host not found" << false;
    QTest::newRow("never opens") << Peer::SilentTls << true << Kind::TimedOut
                                 << "Cannot reach " + silent + ": timed out" << false;
    QTest::newRow("never answers") << Peer::Mute << false << Kind::TimedOut
                                   << "Cannot reach " + silent + ": no answer" << true;
    QTest::newRow("silent after a line") << Peer::HeadThenSilent << false << Kind::TimedOut
                                         << "Cannot reach " + at(PlainHost) + ": no answer" << true;
    QTest::newRow("closed during the handshake")
        << Peer::ClosesAtOnce << true << Kind::Closed
        << "Cannot reach " + silent + ": connection closed" << false;
    QTest::newRow("certificate not trusted")
        << Peer::Stranger << true << Kind::Tls
        << "Certificate of " + at(TlsHost) + " not trusted: " << false;
    const QString proxy = at(ProxyHost) + QStringLiteral(":3128");
    QTest::newRow("proxy down, plain")
        << Peer::ProxyDown << false << Kind::Proxy
        << "Cannot reach " + at(NobodyHost) + ": proxy " + proxy + " refused the connection"
        << false;
    QTest::newRow("proxy down, TLS")
        << Peer::ProxyDown << true << Kind::Proxy
        << "Cannot reach " + at(NobodyHost) + ": proxy " + proxy + " refused the connection"
        << false;
    QTest::newRow("proxy asks for a login")
        << Peer::ProxyLogin << true << Kind::Proxy
        << "Cannot reach " + at(NobodyHost) + ": proxy asks for a login" << false;
}

// Each failure is told once, by errorOccurred() alone, with its kind and its words; the
// time-outs are the client's own.
void TestNetworkClient::failures()
{
    QFETCH(Peer, peer);
    QFETCH(bool, secure);
    QFETCH(ConnectionFailure::Kind, kind);
    QFETCH(QString, text);
    QFETCH(bool, opened);

    QString host = at(NobodyHost);
    QTcpServer silent;
    std::unique_ptr<ScriptedServer> talker;
    std::unique_ptr<TlsServer> stranger;
    switch (peer) {
    case Peer::Nobody:
        break;
    case Peer::NoSuchHost:
        host = QStringLiteral("nohost.invalid");
        break;
    case Peer::SilentTls:
    case Peer::Mute:
    case Peer::ClosesAtOnce:
        host = at(SilentHost);
        QVERIFY(silent.listen(QHostAddress(host), secure ? 443 : 80));
        if (peer == Peer::ClosesAtOnce) {
            connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
                while (QTcpSocket *socket = silent.nextPendingConnection())
                    socket->disconnectFromHost();
            });
        }
        break;
    case Peer::HeadThenSilent:
        host = at(PlainHost);
        talker = std::make_unique<ScriptedServer>(PlainHost);
        QVERIFY(talker->isListening());
        talker->respondAndStayOpen({"HTTP/1.1 200 OK\r\n"});
        break;
    case Peer::Stranger:
        host = at(TlsHost);
        stranger = std::make_unique<TlsServer>(
            TlsHost, cert(QStringLiteral("stranger-%1.pem").arg(host)),
            cert(QStringLiteral("stranger-%1.key").arg(host)), QByteArray());
        QVERIFY(stranger->isListening());
        break;
    case Peer::ProxyDown:
    case Peer::ProxyLogin:
        qputenv("http_proxy", "http://" + at(ProxyHost).toLatin1() + ":3128");
        qputenv("https_proxy", "http://" + at(ProxyHost).toLatin1() + ":3128");
        if (peer == Peer::ProxyLogin) {
            QVERIFY(silent.listen(QHostAddress(at(ProxyHost)), 3128));
            connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
                while (QTcpSocket *socket = silent.nextPendingConnection()) {
                    connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                        socket->readAll();
                        socket->write("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                      "Proxy-Authenticate: Basic realm=\"office\"\r\n"
                                      "Content-Length: 0\r\n\r\n");
                    });
                }
            });
        }
        break;
    }

    NetworkClient client(nullptr, {400, 400}, cert(QStringLiteral("ca.pem")));
    Watch watch(client);
    connect(&client, &TcpClient::connected, &client, [&] { client.write(Request); });
    client.connectToHost(host, secure ? 443 : 80, secure);
    QTRY_COMPARE_WITH_TIMEOUT(watch.ends(), 1, Timeout);
    QTest::qWait(QuietMs);

    QCOMPARE(watch.failed.count(), 1);
    QCOMPARE(watch.disconnected.count(), 0);
    QCOMPARE(watch.connected.count(), opened ? 1 : 0);
    const ConnectionFailure failure = client.failure();
    QCOMPARE(failure.kind, kind);
    if (text.endsWith(u": ")) {
        QVERIFY2(failure.text.startsWith(text), qPrintable(failure.text));
        QVERIFY2(failure.text.size() > text.size(), qPrintable(failure.text));
    } else {
        QCOMPARE(failure.text, text);
    }
}

QTEST_MAIN(TestNetworkClient)
#include "tst_networkclient.moc"
