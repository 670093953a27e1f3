// SPDX-License-Identifier: GPL-3.0-or-later
// One exchange on the real client against loopback servers of the suite's own, from the
// request bytes to each way it can end: an answer of every framing and compression, labelled
// or not, a 304, moves, failures of the connection and of the answer, a body cut short, a
// body past its bound, a server too slow, two at once and an abort.

#include "retrieval/feedexchange.h"
#include "fakeclient.h"
#include "retrieval/networkclient.h"

#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr int Timeout = 5000;
// How long a test goes on watching after an exchange ended, for a signal that must not come.
constexpr int AfterEndMs = 150;
const ClientTimeouts Usual{3000, 3000};
// The bound on a body in the cases that lower it.
constexpr qsizetype BodyLimit = qsizetype(1) << 20;
constexpr int Gzip = 16 + MAX_WBITS;

// A web server on 127.0.0.N, port 80 or 443 with TLS. It reads each request up to its empty
// line and answers it with the pieces its script gives, a pause between pieces so they
// arrive as separate reads, then closes unless told to stay open.
class LoopbackServer : public QTcpServer
{
public:
    struct Reply
    {
        QList<QByteArray> pieces;
        bool stayOpen = false;
        int pauseMs = 20;
        // Over TLS, close with the close alert alone and keep the TCP connection open.
        bool alertOnly = false;
    };
    using Script = std::function<Reply(const QByteArray &request)>;

    LoopbackServer(int hostByte, Script script)
        : host(QStringLiteral("127.0.0.%1").arg(hostByte)), script(std::move(script))
    {}

    // certificate and key: PEM files; none for plain HTTP.
    bool start(const QString &certificate = {}, const QString &key = {})
    {
        if (!certificate.isEmpty()) {
            tls.emplace(QSslCertificate::fromPath(certificate).value(0), QSslKey());
            QFile keyFile(key);
            if (!keyFile.open(QIODevice::ReadOnly))
                return false;
            tls->second = QSslKey(keyFile.readAll(), QSsl::Ec);
        }
        if (!listen(QHostAddress(host), tls ? 443 : 80))
            qWarning("cannot listen on %s: %s", qPrintable(host), qPrintable(errorString()));
        return isListening();
    }

    ~LoopbackServer() override
    {
        for (const int descriptor : std::as_const(heldOpen))
            ::close(descriptor);
    }

    const QString host;
    QList<QByteArray> requests; // each request's bytes, in the order they came
    // Requests wait until this many have come, then are answered last first.
    int holdFor = 1;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        if (tls) {
            auto *secure = static_cast<QSslSocket *>(socket);
            secure->setLocalCertificate(tls->first);
            secure->setPrivateKey(tls->second);
            secure->startServerEncryption();
        }
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            if (received->contains("\r\n\r\n"))
                return; // answered or waiting to be
            *received += socket->readAll();
            if (!received->contains("\r\n\r\n"))
                return;
            requests << *received;
            held << qMakePair(QPointer<QTcpSocket>(socket), script(*received));
            if (held.size() < holdFor)
                return;
            for (int order = 0; !held.isEmpty(); ++order) {
                const auto [to, reply] = held.takeLast();
                QTimer::singleShot(order * 200, this, [this, to, reply] { send(to, reply, 0); });
            }
        });
    }

private:
    void send(QPointer<QTcpSocket> socket, const Reply &reply, int index)
    {
        if (!socket)
            return;
        if (index == reply.pieces.size()) {
            // Qt closes its descriptor after the close alert; a second one holds TCP open.
            if (reply.alertOnly)
                heldOpen << ::dup(int(socket->socketDescriptor()));
            if (!reply.stayOpen)
                socket->disconnectFromHost();
            return;
        }
        socket->write(reply.pieces.at(index));
        socket->flush();
        QTimer::singleShot(reply.pauseMs, this,
                           [this, socket, reply, index] { send(socket, reply, index + 1); });
    }

    Script script;
    std::optional<std::pair<QSslCertificate, QSslKey>> tls;
    QList<QPair<QPointer<QTcpSocket>, Reply>> held;
    QList<int> heldOpen;
};

// The request line's target: "/feed.xml" of "GET /feed.xml HTTP/1.1".
QByteArray targetOf(const QByteArray &request)
{
    return request.left(request.indexOf('\r')).split(' ').value(1);
}

// An answer that moves the request: a status, a Location and a small page.
QByteArray moveTo(int code, const QByteArray &location)
{
    static const QMap<int, QByteArray> reasons{{301, "Moved Permanently"},
                                               {302, "Found"},
                                               {303, "See Other"},
                                               {307, "Temporary Redirect"},
                                               {308, "Permanent Redirect"}};
    const QByteArray page = "Moved to " + location;
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reasons.value(code) +
           "\r\nLocation: " + location + "\r\nContent-Length: " +
           QByteArray::number(page.size()) + "\r\n\r\n" + page;
}

// The parts as one compressed stream (gzip, or zlib's other window bits), each piece of it
// ending where its part is flushed whole: the pieces before the last inflate to exactly the
// parts before the last.
QList<QByteArray> compressedPieces(const QList<QByteArray> &parts, int window = Gzip)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window, 8, Z_DEFAULT_STRATEGY);
    QList<QByteArray> pieces;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QByteArray out(qsizetype(deflateBound(&z, uLong(parts[i].size()))) + 64, '\0');
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(parts[i].data()));
        z.avail_in = uInt(parts[i].size());
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, i + 1 < parts.size() ? Z_SYNC_FLUSH : Z_FINISH);
        out.truncate(out.size() - qsizetype(z.avail_out));
        pieces << out;
    }
    deflateEnd(&z);
    return pieces;
}

// The text in pieces of that size, the last shorter.
QList<QByteArray> inPieces(const QByteArray &text, qsizetype size)
{
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < text.size(); at += size)
        pieces << text.sliced(at).first(std::min(size, text.size() - at));
    return pieces;
}

QByteArray gzipped(const QByteArray &bytes)
{
    return compressedPieces({bytes}).constFirst();
}

// A text that compresses to more than a few bytes.
QByteArray lines(const QByteArray &word, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += word + ' ' + QByteArray::number(i * 7919 % 1000) + '\n';
    return text;
}

// The head of a chunked answer, then the pieces as chunks, then the last chunk.
QList<QByteArray> chunked(const QByteArray &head, const QList<QByteArray> &pieces)
{
    QList<QByteArray> out{head + "Transfer-Encoding: chunked\r\n\r\n"};
    for (const QByteArray &piece : pieces)
        out << QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    out << "0\r\n\r\n";
    return out;
}

// How an exchange ended.
struct Outcome
{
    std::optional<Answer> answer;
    std::optional<FetchFailure> failure;
    QStringList moves; // the addresses moved to, whole

    // Why no answer came, for a failing check's message.
    const char *why() const
    {
        whyText = failure ? failure->headline.toUtf8() : QByteArray();
        return whyText.constData();
    }
    mutable QByteArray whyText;
};

// Starts the exchange and waits for its end, which must be one signal and only one.
void runToEnd(FeedExchange &exchange, Outcome &outcome)
{
    QSignalSpy finished(&exchange, &FeedExchange::finished);
    QSignalSpy failed(&exchange, &FeedExchange::failed);
    QObject::connect(&exchange, &FeedExchange::moved, &exchange,
                     [&outcome](const FeedAddress &to) { outcome.moves << to.absolute(); });
    exchange.start();
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() + failed.count() > 0, Timeout);
    QTest::qWait(AfterEndMs);
    QCOMPARE(finished.count() + failed.count(), 1);
    if (!finished.isEmpty())
        outcome.answer = finished.first().first().value<Answer>();
    else
        outcome.failure = failed.first().first().value<FetchFailure>();
}

} // namespace

class TestFeedExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void requestBytes();
    void answers_data();
    void answers();
    void notModified();
    void trustedCertificate_data();
    void trustedCertificate();
    void moves_data();
    void moves();
    void refusedMoves_data();
    void refusedMoves();
    void failures_data();
    void failures();
    void bodyCut_data();
    void bodyCut();
    void deadline_data();
    void deadline();
    void twoAtOnce();
    void abort_data();
    void abort();
    void inputWaitsWhileInflating();

private:
    ClientMaker maker(ClientTimeouts timeouts = Usual) const
    {
        const QString caFile = certs.filePath(QStringLiteral("ca.pem"));
        return [timeouts, caFile](QObject *p) { return new NetworkClient(p, timeouts, caFile); };
    }
    QString cert(const QString &name) const { return certs.filePath(name); }

    QTemporaryDir certs;
};

void TestFeedExchange::initTestCase()
{
    // The servers are the suite's own on loopback: nothing may stand between.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY",
                             "HTTPS_PROXY", "ALL_PROXY"})
        qunsetenv(name);
    QVERIFY(certs.isValid());
    QCOMPARE(QProcess::execute(QStringLiteral(MAKE_TEST_CERTS),
                               {certs.path(), QStringLiteral("127.0.0.144"),
                                QStringLiteral("127.0.0.146")}),
             0);
}

// The origin form, HTTP/1.1, and the lines every feed host is sent; nothing else.
void TestFeedExchange::requestBytes()
{
    LoopbackServer server(148, [](const QByteArray &) {
        return LoopbackServer::Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
    });
    QVERIFY(server.start());
    FeedExchange exchange(FeedAddress::read(QStringLiteral("http://127.0.0.148/news/feed.xml?q=a%20b&x")),
                          maker());
    QSignalSpy sent(&exchange, &FeedExchange::requestSent);
    Outcome outcome;
    runToEnd(exchange, outcome);
    QVERIFY(outcome.answer);

    QCOMPARE(sent.count(), 1);
    QCOMPARE(server.requests,
             QList<QByteArray>{"GET /news/feed.xml?q=a%20b&x HTTP/1.1\r\n"
                               "Accept: */*\r\nAccept: text/html\r\n"
                               "Host: 127.0.0.148\r\n"
                               "User-Agent: Wirelark/" WIRELARK_VERSION
                               " (+https://corvanel.example/wirelark)\r\n"
                               "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n"});
}

void TestFeedExchange::answers_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("stayOpen"); // the answer must end by its own framing
    QTest::addColumn<int>("status");    // 0: no head came
    QTest::addColumn<QByteArray>("body");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::newRow("Content-Length")
        << QList<QByteArray>{ok + "Content-Length: 11\r\n\r\nhello", " world"} << true << 200
        << QByteArray("hello world");
    QTest::newRow("closed by the server")
        << QList<QByteArray>{ok + "Content-Type: text/plain\r\n\r\nhello", " world"} << false
        << 200 << QByteArray("hello world");
    QTest::newRow("chunked, with extensions and a trailer")
        << QList<QByteArray>{ok + "Transfer-Encoding: chunked\r\n\r\n5;lang=en\r\nhel",
                             "lo\r\n6\r", "\n world\r\n0;last\r\nX-Check: done\r\n",
                             "Expires: 0\r\n\r\n"}
        << true << 200 << QByteArray("hello world");

    const QList<QByteArray> text{lines("alpha", 200), lines("beta", 200)};
    const QList<QByteArray> zipped = compressedPieces(text);
    QTest::newRow("gzip") << QList<QByteArray>{ok + "Content-Encoding: gzip\r\nContent-Length: " +
                                                   QByteArray::number(zipped.join().size()) +
                                                   "\r\n\r\n" + zipped[0],
                                               zipped[1]}
                          << true << 200 << text.join();
    QTest::newRow("gzip inside chunked")
        << chunked(ok + "Content-Encoding: gzip\r\n", zipped) << true << 200 << text.join();
    const QByteArray feed = "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel>"
                            "<title>Labelled gzip, sent plain</title></channel></rss>\n";
    QTest::newRow("labelled gzip, not compressed")
        << QList<QByteArray>{ok + "Content-Encoding: gzip\r\nContent-Length: " +
                             QByteArray::number(feed.size()) + "\r\n\r\n" + feed.first(10),
                             feed.sliced(10)}
        << true << 200 << feed;
    const QByteArray twice = gzipped(gzipped(text.join()));
    QTest::newRow("gzip inside gzip")
        << QList<QByteArray>{ok + "Content-Encoding: gzip\r\nContent-Length: " +
                             QByteArray::number(twice.size()) + "\r\n\r\n" + twice}
        << true << 200 << text.join();

    QTest::newRow("no head, the bytes are the document")
        << QList<QByteArray>{"<rss version=\"2.0\">", "</rss>"} << false << 0
        << QByteArray("<rss version=\"2.0\"></rss>");
    QTest::newRow("no head, shorter than a status line")
        << QList<QByteArray>{"ok"} << false << 0 << QByteArray("ok");
    QTest::newRow("interim answers first")
        << QList<QByteArray>{"HTTP/1.1 100 Continue\r\n\r\n",
                             "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + ok +
                                 "Content-Length: 2\r\n\r\nok"}
        << true << 200 << QByteArray("ok");
    QTest::newRow("404 with a page")
        << QList<QByteArray>{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n", "No such.\n"}
        << true << 404 << QByteArray("No such.\n");
    QTest::newRow("304 with no validators sent")
        << QList<QByteArray>{"HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"} << true << 304
        << QByteArray();
    QTest::newRow("line feeds alone")
        << QList<QByteArray>{"HTTP/1.0 200 OK\nContent-Length: 2\n\nok"} << true << 200
        << QByteArray("ok");
    QTest::newRow("head of 60 KB")
        << QList<QByteArray>{ok + "X-Padding: " + QByteArray(60 * 1024, 'p') + "\r\n",
                             "Content-Length: 2\r\n\r\nok"}
        << true << 200 << QByteArray("ok");
}

// However the body is framed and encoded, the answer holds it as the server meant it.
void TestFeedExchange::answers()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, stayOpen);
    QFETCH(int, status);
    QFETCH(QByteArray, body);

    LoopbackServer server(140, [&](const QByteArray &) {
        return LoopbackServer::Reply{pieces, stayOpen};
    });
    QVERIFY(server.start());
    const FeedAddress address = FeedAddress::read(QStringLiteral("http://127.0.0.140/feed.xml"));
    FeedExchange exchange(address, maker());
    Outcome outcome;
    runToEnd(exchange, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(outcome.answer, outcome.why());

    const Answer &answer = *outcome.answer;
    QCOMPARE(answer.status.code, status);
    QCOMPARE(ReadStatusLine(answer.head).value_or(AnswerStatus{}).code, status);
    QCOMPARE(answer.body, body);
    QCOMPARE(answer.address, address);
    QVERIFY(!answer.cutShort);
    QVERIFY(!answer.cutAtLimit);
    QVERIFY(!answer.notModified);
}

// The validators of the last full answer go with the next request; its 304 gives that
// answer again.
void TestFeedExchange::notModified()
{
    const QByteArray lastModified = "Tue, 01 Oct 2024 10:00:00 GMT";
    LoopbackServer server(141, [&](const QByteArray &request) {
        if (request.contains("If-None-Match"))
            return LoopbackServer::Reply{{"HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"},
                                         true};
        return LoopbackServer::Reply{{"HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nLast-Modified: " +
                                      lastModified + "\r\nContent-Length: 10\r\n\r\nfirst body"}};
    });
    QVERIFY(server.start());
    const FeedAddress address = FeedAddress::read(QStringLiteral("http://127.0.0.141/feed.xml"));
    AnswerMemory memory;

    FeedExchange first(address, maker());
    first.setMemory(&memory);
    Outcome full;
    runToEnd(first, full);
    QVERIFY(full.answer);
    QVERIFY(!full.answer->notModified);
    QVERIFY(memory.find(address));

    FeedExchange second(address, maker());
    second.setMemory(&memory);
    Outcome again;
    runToEnd(second, again);
    QVERIFY(again.answer);
    QVERIFY(again.answer->notModified);
    QCOMPARE(again.answer->status.code, 200);
    QCOMPARE(again.answer->body, QByteArray("first body"));
    QVERIFY(!again.answer->cutShort);

    QCOMPARE(server.requests.size(), 2);
    QVERIFY(!server.requests[0].contains("If-"));
    QVERIFY(server.requests[1].contains("\r\nIf-None-Match: \"v1\"\r\n"));
    QVERIFY(server.requests[1].contains("\r\nIf-Modified-Since: " + lastModified + "\r\n"));
}

void TestFeedExchange::trustedCertificate_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("alertOnly");
    QTest::newRow("closed after the answer")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecret") << false;
    // The body ends with the close; the server closes TLS alone and leaves TCP open.
    QTest::newRow("close alert, TCP left open") << QByteArray("HTTP/1.1 200 OK\r\n\r\nsecret")
                                                << true;
}

// https to a certificate from the authority the client is told to trust. The client waits
// longer than the suite for silence, so an end missed is a failure here.
void TestFeedExchange::trustedCertificate()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, alertOnly);

    LoopbackServer server(146, [&](const QByteArray &) {
        return LoopbackServer::Reply{{answer}, false, 20, alertOnly};
    });
    QVERIFY(server.start(cert(QStringLiteral("server-127.0.0.146.pem")),
                         cert(QStringLiteral("server-127.0.0.146.key"))));
    FeedExchange exchange(FeedAddress::read(QStringLiteral("https://127.0.0.146/feed.xml")),
                          maker({3000, 2 * Timeout}));
    Outcome outcome;
    runToEnd(exchange, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(outcome.answer, outcome.why());
    QCOMPARE(outcome.answer->body, QByteArray("secret"));
    QVERIFY(!outcome.answer->cutShort);
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests[0].startsWith("GET /feed.xml HTTP/1.1\r\n"));
}

using Routes = QMap<QByteArray, QByteArray>;

void TestFeedExchange::moves_data()
{
    QTest::addColumn<Routes>("routes");          // the answer to each target
    QTest::addColumn<QStringList>("moves");      // the addresses moved to
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("address");        // the answer's address

    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhere";
    QTest::newRow("301, 302, 200")
        << Routes{{"/a", moveTo(301, "/b")},
                  {"/b", moveTo(302, "http://127.0.0.142/c?x=1")},
                  {"/c?x=1", ok}}
        << QStringList{"http://127.0.0.142/b", "http://127.0.0.142/c?x=1"} << 200
        << "http://127.0.0.142/c?x=1";
    QTest::newRow("five moves, the most followed")
        << Routes{{"/a", moveTo(303, "/m1")}, {"/m1", moveTo(307, "/m2")},
                  {"/m2", moveTo(308, "m3")},  {"/m3", moveTo(301, "/m4")},
                  {"/m4", moveTo(302, "/m5")}, {"/m5", ok}}
        << QStringList{"http://127.0.0.142/m1", "http://127.0.0.142/m2",
                       "http://127.0.0.142/m3", "http://127.0.0.142/m4",
                       "http://127.0.0.142/m5"}
        << 200 << "http://127.0.0.142/m5";
    QTest::newRow("to another scheme")
        << Routes{{"/a", moveTo(301, "ftp://127.0.0.142/feed.xml")}} << QStringList{} << 301
        << "http://127.0.0.142/a";
}

// Each move is told and followed with a new request; the answer says where it came from.
void TestFeedExchange::moves()
{
    QFETCH(Routes, routes);
    QFETCH(QStringList, moves);
    QFETCH(int, status);
    QFETCH(QString, address);

    LoopbackServer server(142, [&](const QByteArray &request) {
        return LoopbackServer::Reply{{routes.value(targetOf(request))}};
    });
    QVERIFY(server.start());
    FeedExchange exchange(FeedAddress::read(QStringLiteral("http://127.0.0.142/a")), maker());
    QSignalSpy sent(&exchange, &FeedExchange::requestSent);
    Outcome outcome;
    runToEnd(exchange, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(outcome.answer, outcome.why());

    QCOMPARE(outcome.moves, moves);
    QCOMPARE(outcome.answer->status.code, status);
    QCOMPARE(outcome.answer->address.absolute(), address);
    QCOMPARE(sent.count(), moves.size() + 1);
    QCOMPARE(server.requests.size(), moves.size() + 1);
    for (qsizetype i = 0; i < moves.size(); ++i)
        QCOMPARE(targetOf(server.requests[i + 1]),
                 QUrl(moves[i]).toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toUtf8());
}

void TestFeedExchange::refusedMoves_data()
{
    QTest::addColumn<Routes>("routes");
    QTest::addColumn<int>("moves");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("page");

    Routes six;
    for (int i = 0; i < 7; ++i)
        six["/m" + QByteArray::number(i)] = moveTo(301, "/m" + QByteArray::number(i + 1));
    QTest::newRow("a sixth move") << six << 5
                                  << "127.0.0.143 answered 301 Moved Permanently for /m5"
                                  << "Moved to /m6";
    QTest::newRow("a move back")
        << Routes{{"/m0", moveTo(302, "/b")}, {"/b", moveTo(302, "/m0")}} << 1
        << "127.0.0.143 answered 302 Found for /b" << "Moved to /m0";
    QTest::newRow("a move to itself")
        << Routes{{"/m0", moveTo(307, "http://127.0.0.143/m0")}} << 0
        << "127.0.0.143 answered 307 Temporary Redirect for /m0"
        << "Moved to http://127.0.0.143/m0";
}

// A move past the fifth or back to an address already asked is a failure that says which
// answer it stopped at and carries its page.
void TestFeedExchange::refusedMoves()
{
    QFETCH(Routes, routes);
    QFETCH(int, moves);
    QFETCH(QString, headline);
    QFETCH(QString, page);

    LoopbackServer server(143, [&](const QByteArray &request) {
        return LoopbackServer::Reply{{routes.value(targetOf(request))}};
    });
    QVERIFY(server.start());
    FeedExchange exchange(FeedAddress::read(QStringLiteral("http://127.0.0.143/m0")), maker());
    Outcome outcome;
    runToEnd(exchange, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(outcome.failure);

    QCOMPARE(outcome.failure->kind, FetchFailure::Kind::TooManyMoves);
    QCOMPARE(outcome.failure->headline, headline);
    QCOMPARE(outcome.failure->page, page);
    QCOMPARE(outcome.moves.size(), moves);
    QCOMPARE(server.requests.size(), moves + 1);
}

void TestFeedExchange::failures_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QList<QByteArray>>("pieces"); // the answer, which then stays open
    QTest::addColumn<bool>("closeAfter");
    QTest::addColumn<FetchFailure::Kind>("kind");
    QTest::addColumn<QString>("headline");

    using Kind = FetchFailure::Kind;
    const QString feed = QStringLiteral("http://127.0.0.144/feed.xml");
    const QList<QByteArray> none;
    QTest::newRow("refused") << feed << false << none << false << Kind::Refused
                             << "Cannot reach 127.0.0.144: connection refused";
    QTest::newRow("unreachable") << "http://nohost.invalid/feed.xml" << false << none << false
                                 << Kind::Unreachable
                                 << "Cannot reach nohost.invalid: host not found";
    QTest::newRow("silent") << feed << true << none << false << Kind::TimedOut
                            << "Cannot reach 127.0.0.144: no answer";
    QTest::newRow("certificate not trusted")
        << "https://127.0.0.144/feed.xml" << true << none << false << Kind::Tls
        << "Certificate of 127.0.0.144 not trusted: The issuer certificate of a locally looked "
           "up certificate could not be found; No certificates could be verified";
    QTest::newRow("silent in the middle of the head")
        << feed << true << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Ty"} << false
        << Kind::TimedOut << "Cannot reach 127.0.0.144: no answer";
    QTest::newRow("closed without answering")
        << feed << true << none << true << Kind::CutShort
        << "127.0.0.144 closed the connection without answering";
    QTest::newRow("closed in the middle of the head")
        << feed << true << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Ty"} << true
        << Kind::CutShort << "127.0.0.144 closed the connection in the middle of its answer";
    QTest::newRow("closed after an interim answer")
        << feed << true << QList<QByteArray>{"HTTP/1.1 100 Continue\r\n\r\n"} << true
        << Kind::CutShort << "127.0.0.144 closed the connection in the middle of its answer";
    QTest::newRow("head past 64 KB")
        << feed << true
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\n", "X-Padding: " + QByteArray(40 * 1024, 'p'),
                             QByteArray(40 * 1024, 'p')}
        << false << Kind::HeadTooLarge << "127.0.0.144 sent a header larger than 64 KB";
    QTest::newRow("head past 64 KB, whole in one piece")
        << feed << true
        << QList<QByteArray>{"HTTP/1.1 200 OK\r\nX-Padding: " + QByteArray(70 * 1024, 'p') +
                             "\r\nContent-Length: 2\r\n\r\nok"}
        << false << Kind::HeadTooLarge << "127.0.0.144 sent a header larger than 64 KB";
    QTest::newRow("another scheme")
        << "ftp://127.0.0.144/feed.xml" << false << none << false << Kind::Unsupported
        << "Cannot fetch ftp://127.0.0.144/feed.xml: only http and https addresses are read";
}

// Every way an exchange gets no answer fails it once, with the reason in words.
void TestFeedExchange::failures()
{
    QFETCH(QString, address);
    QFETCH(bool, listening);
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, closeAfter);
    QFETCH(FetchFailure::Kind, kind);
    QFETCH(QString, headline);

    LoopbackServer server(144, [&](const QByteArray &) {
        return LoopbackServer::Reply{pieces, !closeAfter};
    });
    if (listening) {
        const bool secure = address.startsWith(u"https:");
        QVERIFY(secure ? server.start(cert(QStringLiteral("stranger-127.0.0.144.pem")),
                                      cert(QStringLiteral("stranger-127.0.0.144.key")))
                       : server.start());
    }
    FeedExchange exchange(FeedAddress::read(address), maker({3000, 400}));
    Outcome outcome;
    runToEnd(exchange, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(outcome.failure);

    QCOMPARE(outcome.failure->kind, kind);
    QCOMPARE(outcome.failure->headline, headline);
    QCOMPARE(outcome.failure->page, QString());
}

void TestFeedExchange::bodyCut_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<bool>("silent"); // the server then stays open instead of closing
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<bool>("cutAtLimit");

    // A bound of a megabyte stands for the real one: the same code, a smaller test.
    const qsizetype limit = BodyLimit;
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    const QList<QByteArray> short100{ok + "Content-Length: 100\r\n\r\nonly this"};
    QTest::newRow("Content-Length not reached") << short100 << false << QByteArray("only this")
                                                << true << false;
    QTest::newRow("Content-Length not reached, then silence")
        << short100 << true << QByteArray("only this") << true << false;
    QTest::newRow("chunked without its last chunk")
        << chunked(ok, {"hello", " world"}).first(2) << false << QByteArray("hello") << true
        << false;
    const QList<QByteArray> text{lines("gamma", 300), lines("delta", 300)};
    QTest::newRow("gzip stream cut off")
        << QList<QByteArray>{ok + "Content-Encoding: gzip\r\n\r\n" + compressedPieces(text)[0]}
        << false << text[0] << true << false;
    QTest::newRow("raw deflate stream cut off")
        << QList<QByteArray>{ok + "Content-Encoding: deflate\r\n\r\n" +
                             compressedPieces(text, -MAX_WBITS)[0]}
        << false << text[0] << true << false;

    // Past the bound the server goes on waiting: the exchange ends there by itself.
    const QByteArray page = lines("item", 170000); // past the bound by about half
    const QList<QByteArray> pagePieces = inPieces(page, limit / 4);
    const auto withHead = [](const QByteArray &head, QList<QByteArray> pieces) {
        pieces.first().prepend(head);
        return pieces;
    };
    const auto length = [](qsizetype size) {
        return "Content-Length: " + QByteArray::number(size) + "\r\n";
    };
    const QByteArray bound = page.first(limit);
    QTest::newRow("past the bound, closed by the server")
        << withHead(ok + "\r\n", pagePieces) << true << bound << false << true;
    QTest::newRow("Content-Length past the bound")
        << withHead(ok + length(page.size()) + "\r\n", pagePieces) << true << bound << false
        << true;
    QTest::newRow("chunked past the bound") << chunked(ok, pagePieces) << true << bound << false
                                            << true;
    QTest::newRow("Content-Length of the bound exactly")
        << withHead(ok + length(limit) + "\r\n", {bound}) << true << bound << false << false;
    QTest::newRow("chunked to the bound exactly")
        << chunked(ok, {bound.first(limit / 2), bound.sliced(limit / 2)}) << true << bound
        << false << false;

    // A few kilobytes that inflate to four megabytes.
    const QByteArray zeros(4 * limit, '\0');
    const QByteArray bomb = gzipped(zeros);
    const QByteArray gzip = "Content-Encoding: gzip\r\n";
    QTest::newRow("gzip bomb") << QList<QByteArray>{ok + gzip + "\r\n" + bomb} << true
                               << zeros.first(limit) << false << true;
    QTest::newRow("gzip bomb, chunked") << chunked(ok + gzip, {bomb}) << true
                                        << zeros.first(limit) << false << true;
    QTest::newRow("gzip bomb inside gzip")
        << QList<QByteArray>{ok + gzip + "\r\n" + gzipped(bomb)} << true << zeros.first(limit)
        << false << true;
    const QByteArray exact = gzipped(zeros.first(limit));
    QTest::newRow("gzip to the bound exactly")
        << QList<QByteArray>{ok + gzip + length(exact.size()) + "\r\n" + exact} << true
        << zeros.first(limit) << false << false;
    // Empty gzip members one after another inflate to nothing, endlessly: the bound on what
    // is sent ends them.
    QByteArray members = gzipped("<rss/>");
    const QByteArray empty = gzipped({});
    while (members.size() <= limit + limit / 16)
        members += empty;
    QTest::newRow("endless empty gzip members")
        << QList<QByteArray>{ok + gzip + "\r\n", members} << true << QByteArray("<rss/>")
        << false << true;
}

// A body that stops before its end is still the answer, with what came of it and the mark
// of why: cut short by the server, or cut at the bound (here lowered), past which the
// exchange reads no more whatever the server still sends.
void TestFeedExchange::bodyCut()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(bool, silent);
    QFETCH(QByteArray, body);
    QFETCH(bool, cutShort);
    QFETCH(bool, cutAtLimit);

    LoopbackServer server(145, [&](const QByteArray &) {
        return LoopbackServer::Reply{pieces, silent};
    });
    QVERIFY(server.start());
    FeedExchange exchange(FeedAddress::read(QStringLiteral("http://127.0.0.145/feed.xml")),
                          maker({3000, 400}));
    exchange.setBodyLimit(BodyLimit);
    Outcome outcome;
    runToEnd(exchange, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(outcome.answer, outcome.why());

    QCOMPARE(outcome.answer->status.code, 200);
    QCOMPARE(outcome.answer->cutShort, cutShort);
    QCOMPARE(outcome.answer->cutAtLimit, cutAtLimit);
    QCOMPARE(outcome.answer->body.size(), body.size());
    QCOMPARE(outcome.answer->body, body);
}

using Drips = QMap<QByteArray, LoopbackServer::Reply>;


void TestFeedExchange::deadline_data()
{
    QTest::addColumn<Drips>("drips"); // the answer to each target
    QTest::addColumn<int>("moves");

    // A byte a second keeps the client's silence time-out from ever coming.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n";
    QTest::newRow("a head a byte a second")
        << Drips{{"/a", {inPieces(head + "<rss/>", 1), false, 1000}}} << 0;
    QTest::newRow("a body a byte a second")
        << Drips{{"/a", {QList<QByteArray>{head} + inPieces("<rss><channel>", 1), false, 1000}}}
        << 0;
    // Each answer alone takes well within the deadline (the move a second, the feed a second
    // and a half); the deadline is for both.
    const QByteArray move = moveTo(302, "/b");
    QTest::newRow("a move, then the feed")
        << Drips{{"/a", {inPieces(move, move.size() / 2 + 1), false, 1000}},
                 {"/b", {QList<QByteArray>{head, "<rss><channel/>", "</rss>"}, false, 500}}}
        << 1;
}

// However steadily the bytes come, the whole exchange fails once past its deadline.
void TestFeedExchange::deadline()
{
    QFETCH(Drips, drips);
    QFETCH(int, moves);

    LoopbackServer server(151, [&](const QByteArray &request) {
        return drips.value(targetOf(request));
    });
    QVERIFY(server.start());
    FeedExchange exchange(FeedAddress::read(QStringLiteral("http://127.0.0.151/a")),
                          maker({3000, 3000}));
    exchange.setDeadline(2000);
    Outcome outcome;
    runToEnd(exchange, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(outcome.failure, "an answer came");

    QCOMPARE(outcome.failure->kind, FetchFailure::Kind::TimedOut);
    QCOMPARE(outcome.failure->headline, QStringLiteral("127.0.0.151 is sending too slowly"));
    QCOMPARE(outcome.moves.size(), moves);
}

// Two exchanges to one host at once, answered in the other order: each has its own answer.
void TestFeedExchange::twoAtOnce()
{
    LoopbackServer server(147, [](const QByteArray &request) {
        const QByteArray body = targetOf(request) == "/one" ? "first" : "second";
        return LoopbackServer::Reply{{"HTTP/1.1 200 OK\r\nContent-Length: " +
                                      QByteArray::number(body.size()) + "\r\n\r\n" + body}};
    });
    server.holdFor = 2;
    QVERIFY(server.start());
    FeedExchange one(FeedAddress::read(QStringLiteral("http://127.0.0.147/one")), maker());
    FeedExchange two(FeedAddress::read(QStringLiteral("http://127.0.0.147/two")), maker());
    QStringList order;
    for (FeedExchange *exchange : {&one, &two}) {
        connect(exchange, &FeedExchange::finished, this,
                [&order](const Answer &answer) { order << QString::fromLatin1(answer.body); });
    }
    QSignalSpy oneFailed(&one, &FeedExchange::failed);
    QSignalSpy twoFailed(&two, &FeedExchange::failed);
    QSignalSpy oneFinished(&one, &FeedExchange::finished);
    QSignalSpy twoFinished(&two, &FeedExchange::finished);

    one.start();
    two.start();
    QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, Timeout);
    QTest::qWait(AfterEndMs);

    QCOMPARE(order, (QStringList{"second", "first"}));
    QCOMPARE(oneFinished.count(), 1);
    QCOMPARE(twoFinished.count(), 1);
    QCOMPARE(oneFailed.count() + twoFailed.count(), 0);
    QCOMPARE(oneFinished.first().first().value<Answer>().body, QByteArray("first"));
    QCOMPARE(oneFinished.first().first().value<Answer>().address, one.requested());
    QCOMPARE(twoFinished.first().first().value<Answer>().body, QByteArray("second"));
    QCOMPARE(twoFinished.first().first().value<Answer>().address, two.requested());
}

void TestFeedExchange::abort_data()
{
    QTest::addColumn<bool>("afterRequest");
    QTest::newRow("while connecting") << false;
    QTest::newRow("after the request went out") << true;
}

// Once aborted, the exchange says nothing more, whatever the server then sends.
void TestFeedExchange::abort()
{
    QFETCH(bool, afterRequest);

    LoopbackServer server(149, [](const QByteArray &) {
        return LoopbackServer::Reply{{"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n\r\nok"}};
    });
    QVERIFY(server.start());
    FeedExchange exchange(FeedAddress::read(QStringLiteral("http://127.0.0.149/feed.xml")),
                          maker());
    QSignalSpy sent(&exchange, &FeedExchange::requestSent);
    QSignalSpy finished(&exchange, &FeedExchange::finished);
    QSignalSpy failed(&exchange, &FeedExchange::failed);

    exchange.start();
    if (afterRequest)
        QVERIFY(sent.wait(Timeout));
    exchange.abort();
    QTest::qWait(300);

    QCOMPARE(finished.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(sent.count(), afterRequest ? 1 : 0);
}

// While the inflater is behind, what comes stays in the client (whose buffer is bounded), so
// a stream that inflates only a few times over cannot pile up in the reader; it is taken once
// the inflater has caught up, and the answer comes whole.
void TestFeedExchange::inputWaitsWhileInflating()
{
    ClientLog log;
    QPointer<FakeClient> client;
    FeedExchange exchange(FeedAddress::read(QStringLiteral("http://news.example/feed.xml")),
                          [&](QObject *parent) { return client = new FakeClient(parent, &log); });
    QSignalSpy finished(&exchange, &FeedExchange::finished);
    exchange.start();
    QVERIFY(client);
    client->accept();
    const QByteArray zeros(qsizetype(8) << 20, '\0');
    const QByteArray stream = gzipped(zeros);
    client->receive("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" +
                    stream.first(stream.size() / 2));
    client->receive(stream.sliced(stream.size() / 2));
    QVERIFY(client->unread() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(client->unread(), 0, Timeout);
    client->peerClose();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, Timeout);
    const auto answer = finished.first().first().value<Answer>();
    QVERIFY(!answer.cutShort);
    QVERIFY(answer.body == zeros);
}

QTEST_GUILESS_MAIN(TestFeedExchange)
#include "tst_feedexchange.moc"
