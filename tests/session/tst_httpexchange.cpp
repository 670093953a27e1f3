// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP exchange against the fake client: the request, the capture of each piece, the
// wait after an empty piece, and the ends of an exchange (the server's close, a failure).

#include "core/settings.h"
#include "fakeclient.h"
#include "retrieval/request.h"
#include "session/readersession.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/fetchtime.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString Feed = QStringLiteral("HTTP/1.0 200 OK\r\n\r\n<rss><channel><title>News</title>"
                                    "<item><title>One</title></item>"
                                    "<item><title>Two</title></item></channel></rss>");

// A reader on the fake client with a fetch started and its connection open.
struct Reader : TestReader
{
    explicit Reader(const QString &address = QStringLiteral("http://news.example/rss"))
    {
        fetch(address);
        client().calls.clear();
    }
    QStringList storedPieces(int last) const
    {
        QStringList result;
        for (int piece = 0; piece < last; ++piece)
            result << session.capture().value(piece);
        return result;
    }
};

// Tells whether the event loop ran since it was armed.
struct DispatchProbe
{
    DispatchProbe()
    {
        QTimer::singleShot(0, &context, [this] { dispatched = true; });
    }
    QObject context;
    bool dispatched = false;
};

} // namespace

class TestHttpExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fetchTimeCaption_data();
    void fetchTimeCaption();
    void sendRequest_data();
    void sendRequest();

    void capture_data();
    void capture();
    void pieceOfPartialCharacterIsNotEmpty();
    void piecesBeyondTheBoundJoinTheLast();

    void emptyPieceWaitsWhileEventsRun();
    void closeDuringEmptyPieceWaitParsesTwice();

    void finishFetch();
    void failedConnection_data();
    void failedConnection();
    void redirectLocation_data();
    void redirectLocation();
    void followRedirects_data();
    void followRedirects();
    void followedFeedIsParsedAlone();

private:
    QTemporaryDir workDir;
};

void TestHttpExchange::initTestCase()
{
    QVERIFY(workDir.isValid());
    QVERIFY(QDir::setCurrent(workDir.path()));
}

void TestHttpExchange::cleanup()
{
    ResetCursor();
}

void TestHttpExchange::fetchTimeCaption_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("caption");

    QTest::newRow("midnight") << QTime(0, 0) << "12:00 AM";
    QTest::newRow("after midnight") << QTime(0, 5, 59) << "12:05 AM";
    QTest::newRow("morning") << QTime(9, 7) << "09:07 AM";
    QTest::newRow("before noon") << QTime(11, 59, 59) << "11:59 AM";
    QTest::newRow("noon") << QTime(12, 0) << "12:00 PM";
    QTest::newRow("afternoon") << QTime(13, 30) << "01:30 PM";
    QTest::newRow("evening") << QTime(21, 5) << "09:05 PM";
    QTest::newRow("last minute") << QTime(23, 59, 59) << "11:59 PM";
}

void TestHttpExchange::fetchTimeCaption()
{
    QFETCH(QTime, time);
    QFETCH(QString, caption);
    QCOMPARE(FetchTimeCaption(time, QLocale::c()), caption);
}

void TestHttpExchange::sendRequest_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("requested");

    QTest::newRow("plain") << "http://news.example/rss.xml"
                           << "http://news.example/rss.xml";
    QTest::newRow("spaces removed") << "http://news.example/ my feed .xml"
                                    << "http://news.example/myfeed.xml";
    QTest::newRow("only the plain space goes")
        << QStringLiteral("http://news.example/a\tb\u00A0c d")
        << QStringLiteral("http://news.example/a\tb\u00A0cd");
    QTest::newRow("no scheme") << "news.example/rss"
                               << "news.example/rss";
}

// On the connect the time is stamped, the last results are hidden, and the one request
// goes out for the address without its spaces, which the address box then shows.
void TestHttpExchange::sendRequest()
{
    QFETCH(QString, typed);
    QFETCH(QString, requested);

    Reader reader(typed);
    reader.window.show();
    for (QWidget *result : std::initializer_list<QWidget *>{
             Ui(reader.window).visitButton, Ui(reader.window).itemList,
             Ui(reader.window).descriptionBox, Ui(reader.window).titleLabel})
        result->show();

    const QTime before = QTime::currentTime();
    reader.client().open();
    const QTime after = QTime::currentTime();

    QCOMPARE(reader.client().calls, QStringList{QStringLiteral("SendData")});
    // The request line always carries a scheme; the address box keeps the address as typed.
    const QString line = requested.startsWith(u"http://") ? requested : "http://" + requested;
    QCOMPARE(reader.client().sent,
             QStringList{QStringLiteral("GET ") + line +
                         QStringLiteral(" HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n"
                                        "Host: news.example\r\nUser-Agent: Wirelark/" WIRELARK_VERSION
                                        " (+https://corvanel.example/wirelark)\r\n"
                                        "Accept-Encoding: gzip\r\n\r\n")});
    QCOMPARE(Ui(reader.window).addressBox->text(), requested);
    QVERIFY(!Ui(reader.window).visitButton->isVisible());
    QVERIFY(!Ui(reader.window).itemList->isVisible());
    QVERIFY(!Ui(reader.window).descriptionBox->isVisible());
    QVERIFY(!Ui(reader.window).titleLabel->isVisible());
    const QString stamp = Ui(reader.window).timeLabel->text();
    QVERIFY2(stamp == FetchTimeCaption(before, QLocale::system()) ||
                 stamp == FetchTimeCaption(after, QLocale::system()),
             qPrintable(stamp));
}

void TestHttpExchange::capture_data()
{
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("stored");

    QTest::newRow("CR LF pairs") << QStringList{"HTTP/1.0 200 OK\r\nA: b\r\n\r\n<rss>"}
                                 << QStringList{"HTTP/1.0 200 OKA: b<rss>"};
    QTest::newRow("lone CR and lone LF")
        << QStringList{"a\rb\nc", "\n\rd\r\r\n\ne"} << QStringList{"abc", "de"};
    QTest::newRow("CR LF split between pieces")
        << QStringList{"one\r", "\ntwo"} << QStringList{"one", "two"};
    QTest::newRow("line breaks only")
        << QStringList{"x", "\r\n", "\n", "y"} << QStringList{"x", "", "", "y"};
    QTest::newRow("other white space stays")
        << QStringList{"a\tb\u2028c\fd"} << QStringList{QStringLiteral("a\tb\u2028c\fd")};
}

// Each piece takes the next place in the capture with its line breaks gone; a piece that had bytes,
// even only line breaks, ends the handler at once without letting events run.
void TestHttpExchange::capture()
{
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, stored);

    Reader reader;
    reader.client().open();
    for (const QString &piece : pieces) {
        DispatchProbe probe;
        reader.client().receive(piece);
        QVERIFY(!probe.dispatched);
    }
    QCOMPARE(reader.session.capture().size(), stored.size());
    QCOMPARE(reader.storedPieces(stored.size() + 1), stored + QStringList{QString()});
}

// The first byte of a character split between two reads yields no text yet, but it is not
// an empty piece: no wait.
void TestHttpExchange::pieceOfPartialCharacterIsNotEmpty()
{
    Reader reader;
    reader.client().open();
    DispatchProbe probe;
    reader.client().receive(QString(), 1);
    QVERIFY(!probe.dispatched);
    QCOMPARE(reader.session.capture().size(), 1);
    QCOMPARE(reader.session.capture().value(0), QString());
}

// The capture keeps 1000 pieces; later pieces are appended to the last, line breaks removed,
// so the joined document is whole and the capture stays bounded.
void TestHttpExchange::piecesBeyondTheBoundJoinTheLast()
{
    Reader reader;
    reader.client().open();
    reader.session.setCapture(QStringList(998));
    for (const char *piece : {"a\r", "\nb", "c\r\n", "d"})
        reader.client().receive(QString::fromUtf8(piece));

    QCOMPARE(reader.session.capture().size(), 1000);
    QCOMPARE(reader.session.capture().value(998), QStringLiteral("a"));
    QCOMPARE(reader.session.capture().value(999), QStringLiteral("bcd"));
}

// An empty piece takes a place and then waits strictly more than a second while events run:
// a piece arriving meanwhile takes the next place; the parse at the end takes them all.
void TestHttpExchange::emptyPieceWaitsWhileEventsRun()
{
    Reader reader;
    reader.client().open();
    reader.client().receive(Feed);

    QList<qint64> eventTimes;
    QElapsedTimer clock;
    QObject context;
    QTimer::singleShot(100, &context, [&] {
        eventTimes << clock.elapsed();
        QCOMPARE(reader.session.capture().size(), 2);
        reader.client().receive(QStringLiteral("late\r\n"));
    });
    // What the capture holds shortly before the parse takes it.
    QStringList stored;
    QTimer::singleShot(900, &context, [&] {
        eventTimes << clock.elapsed();
        stored = reader.storedPieces(3);
    });

    clock.start();
    reader.client().receive(QString(), 0);
    const qint64 waitedNs = clock.nsecsElapsed();

    QVERIFY2(waitedNs > 1'000'000'000, qPrintable(QString::number(waitedNs)));
    QCOMPARE(eventTimes.size(), 2);
    QCOMPARE(stored, (QStringList{QString(Feed).remove(u'\r').remove(u'\n'), QString(),
                                  QStringLiteral("late")}));
    // Parsed at the end of the wait: the capture is handed over and the count starts again.
    QCOMPARE(reader.session.capture().size(), 0);
    QCOMPARE(Ui(reader.window).itemList->count(), 2);
}

// The server's close during the wait parses the capture; the wait still parses at its end,
// then on an empty capture, which is no feed.
void TestHttpExchange::closeDuringEmptyPieceWaitParsesTwice()
{
    Reader reader;
    reader.client().open();
    reader.client().receive(Feed);

    int entriesAfterClose = -1;
    connect(ClientOf(reader.session), &TcpClient::closed, &reader.window,
            [&] { entriesAfterClose = Ui(reader.window).itemList->count(); });
    QObject context;
    QTimer::singleShot(200, &context, [&] { reader.client().peerClose(); });

    reader.client().receive(QString(), 0);

    QCOMPARE(entriesAfterClose, 2);
    QCOMPARE(Ui(reader.window).itemList->count(), 0);
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    QVERIFY(Ui(reader.window).goButton->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// The server's close ends the exchange: the client is closed, GO and the pointer come back,
// and the capture is parsed.
void TestHttpExchange::finishFetch()
{
    Reader reader;
    reader.client().open();
    reader.client().receive(Feed);
    QVERIFY(!Ui(reader.window).goButton->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor());

    reader.client().peerClose();

    QCOMPARE(reader.client().calls, (QStringList{"SendData", "Close"}));
    QVERIFY(Ui(reader.window).goButton->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(reader.session.capture().size(), 0);
    QCOMPARE(Ui(reader.window).itemList->count(), 2);
}

// A connection that fails gives the reader back (GO, default pointer), and what it delivered
// does not join the next document. A fetch the user started says why where an answer that is
// no feed is shown; a poll that fails leaves the screen as it was, so an outage keeps the list.
void TestHttpExchange::failedConnection_data()
{
    QTest::addColumn<bool>("poll");
    QTest::addColumn<bool>("opened");
    QTest::newRow("GO, refused") << false << false;
    QTest::newRow("GO, broken mid-answer") << false << true;
    QTest::newRow("poll, refused") << true << false;
}

void TestHttpExchange::failedConnection()
{
    QFETCH(bool, poll);
    QFETCH(bool, opened);
    const QString why = QStringLiteral("Cannot reach news.example: connection refused");

    Reader reader;
    reader.window.show();
    if (poll) {
        reader.client().open();
        reader.client().receive(Feed);
        reader.client().peerClose();
        reader.session.setPollTicks(4);
        reader.session.pollTick();
    }
    const QString text4Before = Ui(reader.window).descriptionBox->toPlainText();
    const bool text4ShownBefore = Ui(reader.window).descriptionBox->isVisible();
    if (opened) {
        reader.client().open();
        reader.client().receive(QStringLiteral("HTTP/1.0 200 OK\r\n\r\n<rss><chan"));
    }
    reader.client().calls.clear();

    reader.client().fail(why);

    QCOMPARE(reader.client().calls, QStringList{"Close"});
    QVERIFY(Ui(reader.window).goButton->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(reader.session.capture().size(), 0);
    QCOMPARE(reader.session.capture().value(0), QString());
    if (poll) {
        QVERIFY(Ui(reader.window).itemList->isVisible());
        QCOMPARE(Ui(reader.window).itemList->count(), 2);
        QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(), text4Before);
        QCOMPARE(Ui(reader.window).descriptionBox->isVisible(), text4ShownBefore);
        return;
    }
    QVERIFY(Ui(reader.window).titleLabel->isVisible());
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    QVERIFY(Ui(reader.window).descriptionBox->isVisible());
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(), why);
    QCOMPARE(Ui(reader.window).itemList->count(), 0);

    // A poll after the failure connects again; only its own answer is parsed.
    reader.client().Connect();
    reader.client().open();
    reader.client().receive(QStringLiteral("HTTP/1.0 404 Not Found"));
    reader.client().peerClose();
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(),
             QStringLiteral("news.example answered 404 Not Found for /rss"));
}

void TestHttpExchange::redirectLocation_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("location"); // null: no redirect

    const QString none;
    for (const char *status : {"301", "302", "303", "307", "308"})
        QTest::addRow("%s", status) << QStringLiteral("HTTP/1.1 %1 Moved\r\nServer: x\r\n"
                                                      "Location: http://b.example/f\r\n\r\n")
                                           .arg(QLatin1String(status))
                                    << "http://b.example/f";
    QTest::newRow("relative, any case of the name, LF only")
        << "HTTP/1.0 301 Moved\nlOCATION:   /new.xml  \n\n"
        << "/new.xml";
    QTest::newRow("200 with a Location") << "HTTP/1.0 200 OK\r\nLocation: /x\r\n\r\n" << none;
    QTest::newRow("304") << "HTTP/1.0 304 Not Modified\r\nLocation: /x\r\n\r\n" << none;
    QTest::newRow("301 without a Location") << "HTTP/1.0 301 Moved\r\n\r\n" << none;
    QTest::newRow("Location in the body only") << "HTTP/1.0 301 Moved\r\n\r\nLocation: /x\r\n"
                                               << none;
    QTest::newRow("no status line") << "<rss>\nLocation: /x\n" << none;
}

void TestHttpExchange::redirectLocation()
{
    QFETCH(QString, head);
    QFETCH(QString, location);
    const std::optional<QString> found = RedirectLocation(head);
    QCOMPARE(found.has_value(), !location.isNull());
    if (found)
        QCOMPARE(*found, location);
}

// An answer that moves is not parsed: its target goes into the address box and is fetched as GO
// would. Up to five in a row are followed; the sixth, a loop or another scheme is parsed instead,
// which shows it as an answer that is no feed.
void TestHttpExchange::followRedirects_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("locations"); // answered in turn, each with a 301
    QTest::addColumn<QString>("endsAt");        // the address box when the chain stops
    QTest::addColumn<int>("follows");

    QTest::newRow("relative") << "http://a.example/old/rss" << QStringList{"new.xml"}
                              << "http://a.example/old/new.xml" << 1;
    QTest::newRow("to https, another port")
        << "Http://a.example/rss" << QStringList{"https://b.example:8443/rss"}
        << "https://b.example:8443/rss" << 1;
    QTest::newRow("five in a row")
        << "http://a.example/1" << QStringList{"/2", "/3", "/4", "/5", "/6"} << "http://a.example/6"
        << 5;
    QTest::newRow("the sixth is not followed")
        << "http://a.example/1" << QStringList{"/2", "/3", "/4", "/5", "/6", "/7"}
        << "http://a.example/6" << 5;
    QTest::newRow("loop") << "http://a.example/1" << QStringList{"/2", "/1"} << "http://a.example/2"
                          << 1;
    QTest::newRow("to itself") << "http://a.example/1" << QStringList{"/1"} << "http://a.example/1"
                               << 0;
    QTest::newRow("another scheme")
        << "http://a.example/1" << QStringList{"ftp://a.example/1"} << "http://a.example/1" << 0;
}

void TestHttpExchange::followRedirects()
{
    QFETCH(QString, start);
    QFETCH(QStringList, locations);
    QFETCH(QString, endsAt);
    QFETCH(int, follows);

    Reader reader(start);
    int connects = 0;
    for (const QString &location : locations) {
        reader.client().calls.clear();
        reader.client().open();
        reader.client().receive(QStringLiteral("HTTP/1.1 301 Moved Permanently\r\nLocation: ") +
                                location + QStringLiteral("\r\n\r\n<html>moved</html>"));
        reader.client().peerClose();
        if (!reader.client().calls.contains(QStringLiteral("Connect")))
            break;
        ++connects;
    }
    QCOMPARE(connects, follows);
    QCOMPARE(Ui(reader.window).addressBox->text(), endsAt);
    if (follows > 0)
        QCOMPARE(reader.client().remoteHost, QUrl(endsAt).host());
    if (follows == locations.size()) {
        // The last address answers with the feed.
        reader.client().open();
        reader.client().receive(Feed);
        reader.client().peerClose();
        QVERIFY(reader.finished());
        QCOMPARE(Ui(reader.window).itemList->count(), 2);
        return;
    }
    // The answer that is not followed says what it was, in words.
    QVERIFY(reader.finished());
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    const QString shown = Ui(reader.window).descriptionBox->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral(" answered 30")) &&
                 shown.endsWith(QStringLiteral("\n\nmoved")),
             qPrintable(shown));
}

// A redirect ends the chain of captured pieces: what the moved answer sent is not parsed
// with the feed that follows, and the new address is saved as GO saves it.
void TestHttpExchange::followedFeedIsParsedAlone()
{
    Reader reader(QStringLiteral("http://a.example/old"));
    reader.client().open();
    reader.client().receive(QStringLiteral("HTTP/1.1 308 Permanent Redirect\r\n"));
    reader.client().receive(QStringLiteral("Location: https://b.example/rss\r\n\r\nmoved"));
    reader.client().peerClose();
    QVERIFY(reader.client().secure);
    QCOMPARE(reader.client().remotePort, 443);

    reader.client().open();
    QCOMPARE(reader.client().sent.last(), FeedRequest(QStringLiteral("https://b.example/rss")));
    reader.client().receive(Feed);
    reader.client().peerClose();
    QCOMPARE(Ui(reader.window).itemList->count(), 2);
    QFile saved(QStringLiteral("RADirizur.ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("https://b.example/rss\r\n"));
}

QTEST_MAIN(TestHttpExchange)
#include "tst_httpexchange.moc"
