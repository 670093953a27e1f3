// SPDX-License-Identifier: GPL-3.0-or-later
// Whole exchanges of the reader with the real client against a scripted server on
// loopback: the bytes of the request, the capture of pieces as they really arrive, and
// the ends of an exchange (the server's close, a refused connection, a new GO).

#include "core/settings.h"
#include "core/tcpclient.h"
#include "scriptedserver.h"
#include "session/readersession.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

constexpr int Timeout = 5000;

// A reader on the real client. After each piece it notes the capture as it stands, so a
// test sees what was handed to the parser.
struct Reader : TestReader
{
    Reader() : TestReader(Settings{}, true)
    {
        QObject::connect(ClientOf(session), &TcpClient::dataArrival, &session,
                         [this] { captured = session.capture(); });
    }

    QStringList captured;
};

QByteArray withoutLineBreaks(QByteArray bytes)
{
    return bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
}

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
    void manySmallPieces();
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

// Exactly these bytes and nothing else: the address without its spaces, encoded as UTF-8,
// and no Host line.
void TestExchangeLoopback::requestBytes()
{
    ScriptedServer server(10);
    QVERIFY(server.isListening());
    server.respond({"HTTP/1.0 200 OK\r\n\r\nhello"});
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.10/news/ caf\u00E9 .xml"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(server.requests, QList<QByteArray>{"GET http://127.0.0.10/news/caf\xC3\xA9.xml "
                                                "HTTP/1.0\r\nAccept: */*\r\n"
                                                "Accept: text/html\r\nHost: 127.0.0.10\r\n"
                                                "User-Agent: Wirelark/" WIRELARK_VERSION " (+https://corvanel.example/wirelark)\r\n"
                                                "Accept-Encoding: gzip\r\n\r\n"});
    QCOMPARE(Ui(reader.window).addressBox->text(),
             QStringLiteral("http://127.0.0.10/news/caf\u00E9.xml"));
    QCOMPARE(reader.captured.join(QString()), QStringLiteral("HTTP/1.0 200 OKhello"));
}

void TestExchangeLoopback::lineBreaks_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");

    QTest::newRow("CR LF pairs") << QList<QByteArray>{"HTTP/1.0 200 OK\r\nA: b\r\n\r\n",
                                                      "one\r\ntwo\r\n"};
    QTest::newRow("lone CR and lone LF") << QList<QByteArray>{"a\rb\nc", "\n\rd\r\r\n\ne"};
    QTest::newRow("CR LF split between pieces") << QList<QByteArray>{"one\r", "\ntwo"};
    QTest::newRow("line breaks only") << QList<QByteArray>{"x\r\n", "\r\n", "\n\r", "y"};
}

// However the line breaks fall into the pieces, none is left in any piece and the rest of
// the response is kept in order.
void TestExchangeLoopback::lineBreaks()
{
    QFETCH(QList<QByteArray>, pieces);

    ScriptedServer server(11);
    QVERIFY(server.isListening());
    server.pauseMs = 50;
    server.respond(pieces);
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.11/feed.xml"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    for (const QString &piece : std::as_const(reader.captured)) {
        QVERIFY2(!piece.contains(u'\r'), qPrintable(piece));
        QVERIFY2(!piece.contains(u'\n'), qPrintable(piece));
    }
    QCOMPARE(reader.captured.join(QString()).toUtf8(), withoutLineBreaks(pieces.join()));
}

void TestExchangeLoopback::decoding_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QString>("captured");

    // One decoder per connection: a character whose bytes come in two pieces arrives whole.
    QTest::newRow("characters split between pieces")
        << QList<QByteArray>{"caf\xC3", "\xA9 cr\xC3\xA8", "me \xF0\x9F", "\x93\xB0!"}
        << QStringLiteral("caf\u00E9 cr\u00E8me \U0001F4F0!");
    QTest::newRow("Latin-1 named only in the header, which comes in two pieces")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=iso-8859-1\r",
                             "\n\r\n<rss>caf\xE9 \x93q\x94</rss>"}
        << QStringLiteral("HTTP/1.0 200 OKContent-Type: text/xml; charset=iso-8859-1"
                          "<rss>caf\u00E9 \u201Cq\u201D</rss>");
    // Too short to tell its encoding: held back until the close, then read by the locale's.
    QTest::newRow("short answer released at the close")
        << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\n<r>\xE9"}
        << QStringLiteral("HTTP/1.0 200 OK<r>\uFFFD");
}

// The client decodes by the encoding the answer declares, and loses nothing it held back.
void TestExchangeLoopback::decoding()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QString, captured);

    ScriptedServer server(150);
    QVERIFY(server.isListening());
    server.pauseMs = 50;
    server.respond(pieces);
    Reader reader;

    reader.fetch(QStringLiteral("http://127.0.0.150/feed.xml"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(reader.captured.join(QString()), captured);
}

// A feed trickling in a few bytes at a time is joined as sent and listed.
void TestExchangeLoopback::manySmallPieces()
{
    QByteArray document = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n"
                          "<?xml version=\"1.0\"?>\r\n<rss version=\"2.0\"><channel>\r\n"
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
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), 4 * Timeout);

    QVERIFY(reader.captured.size() > 1);
    QCOMPARE(reader.captured.join(QString()).toUtf8(), withoutLineBreaks(document));
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("SMALL PIECES\r\n"));
    QCOMPARE(Ui(reader.window).itemList->count(), 20);
    QCOMPARE(Ui(reader.window).itemList->item(19)->text(), QStringLiteral("...Item 20"));
}

void TestExchangeLoopback::serverClosesAtOnce_data()
{
    QTest::addColumn<bool>("beforeRequest");
    QTest::newRow("after the request") << false;
    QTest::newRow("before the request") << true;
}

// A server that closes without a word is the end of an exchange, not a failure: the
// reader is given back and the empty answer is parsed.
void TestExchangeLoopback::serverClosesAtOnce()
{
    QFETCH(bool, beforeRequest);

    ScriptedServer server(14);
    QVERIFY(server.isListening());
    server.answerAtOnce = beforeRequest;
    server.respond({});
    Reader reader;
    QSignalSpy closed(ClientOf(reader.session), &TcpClient::closed);
    QSignalSpy failed(ClientOf(reader.session), &TcpClient::failed);

    reader.fetch(QStringLiteral("http://127.0.0.14/feed.xml"));
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(closed.count(), 1);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    QCOMPARE(reader.session.capture().size(), 0);
}

// Nothing listens: the reader is given back at once, says why, and GO then fetches as usual.
void TestExchangeLoopback::refusedConnection()
{
    Reader reader;
    QSignalSpy closed(ClientOf(reader.session), &TcpClient::closed);
    QSignalSpy failed(ClientOf(reader.session), &TcpClient::failed);

    reader.fetch(QStringLiteral("http://127.0.0.15/feed.xml"));
    QVERIFY(!Ui(reader.window).goButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);

    QCOMPARE(failed.count(), 1);
    QCOMPARE(closed.count(), 0);
    QVERIFY(ClientOf(reader.session)->IsIdle());
    QCOMPARE(Ui(reader.window).timeLabel->text(), QStringLiteral("00:00"));
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(),
             QStringLiteral("Cannot reach 127.0.0.15: connection refused"));

    ScriptedServer server(15);
    QVERIFY(server.isListening());
    server.respond({"HTTP/1.0 200 OK\r\n\r\nnow"});
    Ui(reader.window).goButton->click();
    QVERIFY(!reader.finished());
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(),
             QStringLiteral("This page is not a feed\n\nnow"));
}

// A GO during a fetch closes the old connection, which must not count as the server's
// close: the new fetch keeps GO disabled and the pointer busy until its own answer ends.
void TestExchangeLoopback::newGoWhileFetching()
{
    ScriptedServer server(18);
    QVERIFY(server.isListening());
    server.respondAndStayOpen({"HTTP/1.0 200 OK\r\n\r\nfirst"});
    Reader reader;
    QSignalSpy closed(ClientOf(reader.session), &TcpClient::closed);

    reader.fetch(QStringLiteral("http://127.0.0.18/one.xml"));
    QTRY_COMPARE_WITH_TIMEOUT(reader.captured.size(), 1, Timeout);

    server.respond({"HTTP/1.0 200 OK\r\n\r\nsecond"});
    server.pauseMs = 300;
    reader.fetch(QStringLiteral("http://127.0.0.18/two.xml"));
    QTest::qWait(200);
    QVERIFY(!reader.finished());
    QCOMPARE(closed.count(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(server.connections, 2);
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(),
             QStringLiteral("This page is not a feed\n\nsecond"));
}

QTEST_MAIN(TestExchangeLoopback)
#include "tst_exchangeloopback.moc"
