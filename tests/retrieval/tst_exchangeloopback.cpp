// SPDX-License-Identifier: GPL-3.0-or-later
// Whole exchanges of the reader with the real client against servers on loopback: the bytes
// of the request, what the window shows of answers as their pieces really arrive, small
// servers that take only the origin form, and the ends of an exchange (the server's close
// or reset, a refused connection, a new GO).

#include "core/settings.h"
#include "core/tcpclient.h"
#include "feeds.h"
#include "scriptedserver.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

constexpr int Timeout = 5000;

const QString NotFeed = QStringLiteral("This page is not a feed\n\n");

// A reader on the real client.
struct Reader : TestReader
{
    Reader() : TestReader(Settings{}, true) {}

    // Every client the reader made is gone: no connection is left open.
    bool clientsGone() const
    {
        return std::all_of(tp.clients.cbegin(), tp.clients.cend(),
                           [](const QPointer<TcpClient> &client) { return client.isNull(); });
    }
    QString description() const { return Ui(window).descriptionBox->toPlainText(); }
    QString title() const { return Ui(window).titleLabel->text(); }
};

QByteArray withoutLineBreaks(QByteArray bytes)
{
    return bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
}

// A server as small ones are: it reads the request line, serves its few paths to a request
// in origin form and answers 404 to anything else, the absolute form included.
class OriginOnlyServer : public QObject
{
public:
    OriginOnlyServer(int hostByte, const QMap<QByteArray, QByteArray> &paths)
    {
        server.listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(hostByte)), 80);
        connect(&server, &QTcpServer::newConnection, this, [this, paths] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto received = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, paths] {
                    *received += socket->readAll();
                    if (!received->contains("\r\n\r\n"))
                        return;
                    const QByteArray line = received->left(received->indexOf("\r\n"));
                    lines << line;
                    const QList<QByteArray> words = line.split(' ');
                    const QByteArray path = words.value(1);
                    if (words.size() == 3 && path.startsWith('/') && paths.contains(path))
                        socket->write("HTTP/1.0 200 OK\r\n\r\n" + paths.value(path));
                    else
                        socket->write("HTTP/1.0 404 Not Found\r\n\r\nNo such page");
                    socket->disconnectFromHost();
                });
            }
        });
    }
    bool isListening() const { return server.isListening(); }

    QList<QByteArray> lines; // the request lines, in order

private:
    QTcpServer server;
};

} // namespace

class TestExchangeLoopback : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void requestBytes();
    void lineBreaks_data();
    void lineBreaks();
    void decoding_data();
    void decoding();
    void manySmallPieces_data();
    void manySmallPieces();
    void smallServers_data();
    void smallServers();
    void serverClosesAtOnce_data();
    void serverClosesAtOnce();
    void refusedConnection();
    void newGoWhileFetching();

private:
    QTemporaryDir workDir;
};

void TestExchangeLoopback::initTestCase()
{
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestExchangeLoopback::cleanup()
{
    ResetCursor();
}

// Exactly these bytes and nothing else: the path without its spaces, encoded as UTF-8, in
// the origin form, and the header lines every request carries.
void TestExchangeLoopback::requestBytes()
{
    ScriptedServer server(10);
    QVERIFY(server.isListening());
    server.respond({"HTTP/1.0 200 OK\r\n\r\nhello"});
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.10/news/ caf\u00E9 .xml"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(server.requests, QList<QByteArray>{"GET /news/caf\xC3\xA9.xml HTTP/1.1\r\n"
                                                "Accept: */*\r\nAccept: text/html\r\n"
                                                "Host: 127.0.0.10\r\n"
                                                "User-Agent: Wirelark/" WIRELARK_VERSION
                                                " (+https://corvanel.example/wirelark)\r\n"
                                                "Accept-Encoding: gzip\r\n"
                                                "Connection: close\r\n\r\n"});
    QCOMPARE(Ui(reader.window).addressBox->text(),
             QStringLiteral("http://127.0.0.10/news/caf\u00E9.xml"));
    QCOMPARE(reader.description(), NotFeed + QStringLiteral("hello"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.clientsGone(), Timeout);
}

void TestExchangeLoopback::lineBreaks_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("body"); // what of the pieces is the answer's body

    QTest::newRow("CR LF pairs") << QList<QByteArray>{"HTTP/1.0 200 OK\r\nA: b\r\n\r\n",
                                                      "one\r\ntwo\r\n"}
                                 << QByteArray("one\r\ntwo\r\n");
    QTest::newRow("head split inside its CR LF CR LF")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\nA: b\r\n\r", "\none\r\ntwo"}
        << QByteArray("one\r\ntwo");
    QTest::newRow("lone CR and lone LF, no head")
        << QList<QByteArray>{"a\rb\nc", "\n\rd\r\r\n\ne"} << QByteArray("a\rb\nc\n\rd\r\r\n\ne");
    QTest::newRow("CR LF split between pieces, no head")
        << QList<QByteArray>{"one\r", "\ntwo"} << QByteArray("one\r\ntwo");
    QTest::newRow("line breaks only, no head")
        << QList<QByteArray>{"x\r\n", "\r\n", "\n\r", "y"} << QByteArray("x\r\n\r\n\n\ry");
}

// However the line breaks fall into the pieces, the text shown has none of them and the
// rest in order; without any head the bytes are the document.
void TestExchangeLoopback::lineBreaks()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, body);

    ScriptedServer server(11);
    QVERIFY(server.isListening());
    server.pauseMs = 50;
    server.respond(pieces);
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.11/feed.xml"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(reader.description(), NotFeed + QString::fromUtf8(withoutLineBreaks(body)));
}

void TestExchangeLoopback::decoding_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("text");

    // A character whose bytes come in two pieces is read whole.
    QTest::newRow("characters split between pieces")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\ncaf\xC3", "\xA9 cr\xC3\xA8", "me \xF0\x9F",
                             "\x93\xB0!"}
        << QStringLiteral("caf\u00E9 cr\u00E8me \U0001F4F0!");
    QTest::newRow("Latin-1 named only in the head, which comes in two pieces")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=iso-8859-1\r",
                             "\n\r\ncaf\xE9 \x93q\x94"}
        << QStringLiteral("caf\u00E9 \u201Cq\u201D");
    // Too short to tell its encoding: read by the locale's at the close.
    QTest::newRow("short answer") << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\nr\xE9"}
                                  << QStringLiteral("r\uFFFD");
}

// The answer is read by the encoding it declares, and nothing of it is lost.
void TestExchangeLoopback::decoding()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, text);

    ScriptedServer server(150);
    QVERIFY(server.isListening());
    server.pauseMs = 50;
    server.respond(pieces);
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.150/feed.xml"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(reader.description(), NotFeed + text);
}

void TestExchangeLoopback::manySmallPieces_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::newRow("after a head") << QByteArray(
        "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n");
    // As the oldest servers send: the document alone.
    QTest::newRow("no head at all") << QByteArray();
}

// A feed trickling in a few bytes at a time is joined as sent and listed.
void TestExchangeLoopback::manySmallPieces()
{
    QFETCH(QByteArray, head);

    QByteArray document = head + "<?xml version=\"1.0\"?>\r\n<rss version=\"2.0\"><channel>\r\n"
                                 "<title>Small Pieces</title>\r\n";
    for (int i = 1; i <= 20; ++i)
        document += QStringLiteral("<item><title>Item %1</title><link>http://e.example/%1"
                                   "</link><description>Text %1</description></item>\r\n")
                        .arg(i)
                        .toUtf8();
    document += "</channel></rss>\r\n";
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < document.size(); at += 7)
        pieces << document.mid(at, 7);

    ScriptedServer server(13);
    QVERIFY(server.isListening());
    server.pauseMs = 1;
    server.respond(pieces);
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.13/feed.xml"));
    QSignalSpy reads(reader.tp.clients.value(0).data(), &TcpClient::readyRead);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), 4 * Timeout);

    QVERIFY2(reads.count() > 1, qPrintable(QString::number(reads.count())));
    QCOMPARE(reader.title(), QStringLiteral("SMALL PIECES\r\n"));
    QCOMPARE(Ui(reader.window).itemList->count(), 20);
    QCOMPARE(Ui(reader.window).itemList->item(19)->text(), QStringLiteral("...Item 20"));
}

void TestExchangeLoopback::smallServers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<QByteArray>>("lines"); // the request lines the server got
    QTest::addColumn<QString>("endsAt");          // the address box once the feed shows

    QTest::newRow("a feed's address")
        << "http://127.0.0.12/feed.xml" << QList<QByteArray>{"GET /feed.xml HTTP/1.1"}
        << "http://127.0.0.12/feed.xml";
    QTest::newRow("query kept, fragment not sent")
        << "127.0.0.12/feed.xml?format=rss#latest"
        << QList<QByteArray>{"GET /feed.xml?format=rss HTTP/1.1"}
        << "127.0.0.12/feed.xml?format=rss#latest";
    // The home page names its feed, which is fetched next.
    QTest::newRow("a host alone") << "127.0.0.12"
                                  << QList<QByteArray>{"GET / HTTP/1.1", "GET /feed.xml HTTP/1.1"}
                                  << "http://127.0.0.12/feed.xml";
}

// A server that knows nothing of the absolute form (most small ones answer it 404) is asked
// for the path alone and serves the feed.
void TestExchangeLoopback::smallServers()
{
    QFETCH(QString, typed);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, endsAt);

    const QByteArray feed =
        Feeds::document(QStringLiteral("Small Server"),
                        {Feeds::item(QStringLiteral("Only item"), QStringLiteral("Text"),
                                     QStringLiteral("http://e.example/1"))})
            .toUtf8();
    const QByteArray home = "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" "
                            "href=\"/feed.xml\"></head><body>Home</body></html>";
    OriginOnlyServer server(12, {{"/", home}, {"/feed.xml", feed}, {"/feed.xml?format=rss", feed}});
    QVERIFY(server.isListening());
    Reader reader;

    reader.fetch(typed);
    QTRY_COMPARE_WITH_TIMEOUT(server.lines.size(), lines.size(), Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(server.lines, lines);
    QCOMPARE(reader.title(), QStringLiteral("SMALL SERVER\r\n"));
    QCOMPARE(reader.entries(), QStringList{QStringLiteral("...Only item")});
    QCOMPARE(Ui(reader.window).addressBox->text(), endsAt);
}

void TestExchangeLoopback::serverClosesAtOnce_data()
{
    QTest::addColumn<bool>("beforeRequest");
    QTest::addColumn<bool>("reset");
    QTest::newRow("closed after the request") << false << false;
    QTest::newRow("closed before the request") << true << false;
    QTest::newRow("reset after the request") << false << true;
}

// A server that closes or resets the connection without a word: the reader is given back
// and says so.
void TestExchangeLoopback::serverClosesAtOnce()
{
    QFETCH(bool, beforeRequest);
    QFETCH(bool, reset);

    ScriptedServer server(14);
    QVERIFY(server.isListening());
    server.answerAtOnce = beforeRequest;
    server.resetAtEnd = reset;
    server.respond({});
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.14/feed.xml"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(reader.title(), QStringLiteral("..."));
    QCOMPARE(reader.description(),
             QStringLiteral("127.0.0.14 closed the connection without answering"));
    QCOMPARE(reader.entries(), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(reader.clientsGone(), Timeout);
}

// Nothing listens: the reader is given back at once, says why, and GO then fetches as usual.
void TestExchangeLoopback::refusedConnection()
{
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.15/feed.xml"));
    QVERIFY(!Ui(reader.window).goButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    // No request went out, so no fetch time is shown.
    QCOMPARE(Ui(reader.window).timeLabel->text(), QStringLiteral("00:00"));
    QCOMPARE(reader.title(), QStringLiteral("..."));
    QCOMPARE(reader.description(), QStringLiteral("Cannot reach 127.0.0.15: connection refused"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.clientsGone(), Timeout);

    ScriptedServer server(15);
    QVERIFY(server.isListening());
    server.respond({"HTTP/1.0 200 OK\r\n\r\nnow"});
    Ui(reader.window).goButton->click();
    QVERIFY(!reader.finished());
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(server.connections, 1);
    QCOMPARE(reader.description(), NotFeed + QStringLiteral("now"));
}

// A GO during a fetch ends the old connection, which must not count as the server's close:
// the new fetch keeps GO disabled and the pointer busy until its own answer ends, and
// nothing of the old answer is shown.
void TestExchangeLoopback::newGoWhileFetching()
{
    ScriptedServer server(18);
    QVERIFY(server.isListening());
    server.respondAndStayOpen({"HTTP/1.0 200 OK\r\n\r\nfirst"});
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.18/one.xml"));
    QSignalSpy firstReads(reader.tp.clients.value(0).data(), &TcpClient::readyRead);
    QVERIFY(firstReads.wait(Timeout));

    server.respond({"HTTP/1.0 200 OK\r\n\r\nsecond"});
    server.pauseMs = 300;
    reader.fetch(QStringLiteral("http://127.0.0.18/two.xml"));
    QTest::qWait(200);
    QVERIFY(!reader.finished());

    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(server.connections, 2);
    QCOMPARE(reader.tp.clients.size(), 2);
    QCOMPARE(reader.description(), NotFeed + QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.clientsGone(), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, Timeout);
}

QTEST_MAIN(TestExchangeLoopback)
#include "tst_exchangeloopback.moc"
