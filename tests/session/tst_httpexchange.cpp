// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP exchange against the fake client, as the window shows it: the request, an answer
// however it is split, the ends of an exchange (the answer's end, a failure) and the moves.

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
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray Feed = "HTTP/1.0 200 OK\r\n\r\n<rss><channel><title>News</title>"
                        "<item><title>One</title></item>"
                        "<item><title>Two</title></item></channel></rss>";

// An answer with line breaks of every kind, in the head, between tags and inside titles.
const QByteArray BrokenLines = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\n\r\n"
                               "<rss version=\"2.0\">\r\n<channel><title>Harbour\r\nnews</title>\r"
                               "<item><title>Caf\xC3\xA9\nopens</title></item>\n"
                               "<item><title>Tide\r\n\r\nlow</title></item>\r\n"
                               "<item><title>Ebb\tand\xE2\x80\xA8"
                               "flow</title></item></channel></rss>\r\n";

// A reader on the fake client with a fetch started, its connection not yet open.
struct Reader : TestReader
{
    explicit Reader(const QString &address = QStringLiteral("http://news.example/rss"))
    {
        fetch(address);
        tp.log.calls.clear();
    }
    // The poll timer's fifth tick.
    void poll()
    {
        for (int tick = 0; tick < 5; ++tick)
            session.pollTick();
    }
};

QList<QWidget *> resultControls(const MainWindow &window)
{
    const WindowControls ui = Ui(window);
    return {ui.visitButton, ui.itemList, ui.descriptionBox, ui.titleLabel};
}

// body as chunks of at most size bytes, and the last chunk.
QByteArray chunked(const QByteArray &body, int size)
{
    QByteArray out;
    for (qsizetype at = 0; at < body.size(); at += size) {
        const QByteArray chunk = body.mid(at, size);
        out += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

class TestHttpExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fetchTimeCaption_data();
    void fetchTimeCaption();
    void request_data();
    void request();

    void answerInPieces_data();
    void answerInPieces();
    void answerEnds_data();
    void answerEnds();
    void pollLeavesGoAlone();

    void failedConnection_data();
    void failedConnection();
    void moves_data();
    void moves();
    void followRedirects_data();
    void followRedirects();
    void followedFeedIsParsedAlone();
    void fetchCanBeLeft_data();
    void fetchCanBeLeft();
    void answerCutShortSaysSo();
    void largeAnswerIsReadBesideTheWindow();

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

void TestHttpExchange::request_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("hostField");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "http://news.example/rss.xml"
                           << "news.example:80" << QByteArray("/rss.xml")
                           << QByteArray("news.example") << "http://news.example/rss.xml";
    QTest::newRow("spaces removed")
        << "http://news.example/ my feed .xml"
        << "news.example:80" << QByteArray("/myfeed.xml") << QByteArray("news.example")
        << "http://news.example/myfeed.xml";
    QTest::newRow("only the plain space goes")
        << QStringLiteral("http://news.example/a\tb\u00A0c d") << "news.example:80"
        << QByteArray("/a\tb\xC2\xA0"
                      "cd")
        << QByteArray("news.example") << QStringLiteral("http://news.example/a\tb\u00A0cd");
    QTest::newRow("no scheme") << "news.example/rss"
                               << "news.example:80" << QByteArray("/rss")
                               << QByteArray("news.example") << "news.example/rss";
    QTest::newRow("query") << "http://news.example/feed?a=1&b=x y"
                           << "news.example:80" << QByteArray("/feed?a=1&b=xy")
                           << QByteArray("news.example") << "http://news.example/feed?a=1&b=xy";
    QTest::newRow("fragment not sent")
        << "http://news.example/rss#top"
        << "news.example:80" << QByteArray("/rss") << QByteArray("news.example")
        << "http://news.example/rss#top";
    QTest::newRow("host alone") << "news.example"
                                << "news.example:80" << QByteArray("/")
                                << QByteArray("news.example") << "news.example";
    QTest::newRow("port") << "http://news.example:8080/rss"
                          << "news.example:8080" << QByteArray("/rss")
                          << QByteArray("news.example:8080") << "http://news.example:8080/rss";
    QTest::newRow("https") << "https://news.example/rss"
                           << "news.example:443 tls" << QByteArray("/rss")
                           << QByteArray("news.example") << "https://news.example/rss";
}

// Once the connection opens, the time is stamped, the last results are hidden, and the one
// request goes out in origin form for the address without its spaces, which the address
// box then shows. Nothing of that happens before.
void TestHttpExchange::request()
{
    QFETCH(QString, typed);
    QFETCH(QString, connection);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, hostField);
    QFETCH(QString, shown);

    Reader reader;
    reader.client().answer(Feed);
    reader.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&reader.window));
    for (QWidget *result : resultControls(reader.window))
        result->show();
    Ui(reader.window).timeLabel->setText(QStringLiteral("00:00"));
    reader.tp.log.calls.clear();

    reader.fetch(typed);
    QCOMPARE(reader.tp.log.calls, QStringList{QStringLiteral("connectToHost ") + connection});
    QVERIFY(reader.client().sent.isEmpty());
    QCOMPARE(Ui(reader.window).addressBox->text(), typed);
    QCOMPARE(Ui(reader.window).timeLabel->text(), QStringLiteral("00:00"));
    for (QWidget *result : resultControls(reader.window))
        QVERIFY2(result->isVisible(), result->objectName().toLatin1().constData());

    const QTime before = QTime::currentTime();
    reader.client().accept();
    const QTime after = QTime::currentTime();

    QCOMPARE(
        reader.client().sent,
        QList<QByteArray>{"GET " + target +
                          " HTTP/1.1\r\nAccept: */*\r\nAccept: text/html\r\nHost: " + hostField +
                          "\r\nUser-Agent: Wirelark/" WIRELARK_VERSION
                          " (+https://corvanel.example/wirelark)\r\n"
                          "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n"});
    QCOMPARE(Ui(reader.window).addressBox->text(), shown);
    for (QWidget *result : resultControls(reader.window))
        QVERIFY2(!result->isVisible(), result->objectName().toLatin1().constData());
    const QString stamp = Ui(reader.window).timeLabel->text();
    QVERIFY2(stamp == FetchTimeCaption(before, QLocale::system()) ||
                 stamp == FetchTimeCaption(after, QLocale::system()),
             qPrintable(stamp));
    QVERIFY(!reader.finished());
}

void TestHttpExchange::answerInPieces_data()
{
    QTest::addColumn<QList<qsizetype>>("cuts"); // where the answer is split

    const QByteArray &all = BrokenLines;
    const auto after = [&all](const char *bytes) {
        QList<qsizetype> at;
        for (qsizetype i = all.indexOf(bytes); i >= 0; i = all.indexOf(bytes, i + 1))
            at << i + 1;
        return at;
    };
    QList<qsizetype> everyByte;
    for (qsizetype i = 1; i < all.size(); ++i)
        everyByte << i;

    QTest::newRow("whole") << QList<qsizetype>{};
    QTest::newRow("CR LF split across pieces") << after("\r\n");
    QTest::newRow("after every CR and every LF") << after("\r") + after("\n");
    QTest::newRow("inside the status line") << QList<qsizetype>{4, 9};
    QTest::newRow("head and body apart") << QList<qsizetype>{all.indexOf("<rss")};
    QTest::newRow("inside a character") << after("\xC3") + after("\xE2\x80");
    QTest::newRow("byte by byte") << everyByte;
}

// However the answer arrives, the window shows the same list: line breaks dropped from the
// text, other white space kept, a character split between reads whole.
void TestHttpExchange::answerInPieces()
{
    QFETCH(QList<qsizetype>, cuts);
    std::sort(cuts.begin(), cuts.end());

    Reader reader;
    reader.client().accept();
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        reader.client().receive(BrokenLines.mid(from, cut - from));
        from = cut;
    }
    reader.client().receive(BrokenLines.mid(from));
    QVERIFY(!reader.finished());
    reader.client().peerClose();

    QVERIFY(reader.finished());
    QCOMPARE(reader.session.kept().channelTitle, QStringLiteral("HARBOURNEWS"));
    QCOMPARE(Ui(reader.window).itemList->count(), 3);
    QCOMPARE(reader.entries().mid(0, 2),
             (QStringList{QStringLiteral("...Caf\u00E9opens"), QStringLiteral("...Tidelow")}));
    QCOMPARE(reader.session.items().value(2).title, QStringLiteral("Ebb\tand\u2028flow"));
}

void TestHttpExchange::answerEnds_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("closes"); // the server has to close for the answer to end

    const QByteArray body = QByteArray(Feed).remove(0, Feed.indexOf("<rss"));
    QTest::newRow("server closes") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << body << true;
    QTest::newRow("length reached")
        << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
        << body << false;
    QTest::newRow("last chunk") << QByteArray(
                                       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")
                                << chunked(body, 7) << false;
}

// Until the answer's last byte GO is off and the pointer busy; then both come back at once
// and the list shows, whether the server closes or the answer says where it ends.
void TestHttpExchange::answerEnds()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, body);
    QFETCH(bool, closes);

    Reader reader;
    reader.client().accept();
    reader.client().receive(head + body.chopped(1));
    QVERIFY(!Ui(reader.window).goButton->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor());
    reader.client().receive(body.right(1));
    QCOMPARE(reader.finished(), !closes);
    if (closes)
        reader.client().peerClose();

    QVERIFY(Ui(reader.window).goButton->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(reader.entries(), (QStringList{QStringLiteral("...One"), QStringLiteral("...Two")}));
    // The connection is let go either way.
    QVERIFY(!reader.client().open);
}

// A poll never takes GO or sets the busy pointer, and leaves what the user is typing alone.
void TestHttpExchange::pollLeavesGoAlone()
{
    Reader reader;
    reader.client().answer(Feed);
    Ui(reader.window).addressBox->setText(QStringLiteral("http://typing.example/"));

    reader.poll();
    QCOMPARE(reader.tp.log.calls.last(), QStringLiteral("connectToHost news.example:80"));
    QVERIFY(reader.finished());
    reader.client().accept();
    reader.client().receive(Feed.first(30));
    QVERIFY(reader.finished());
    QCOMPARE(Ui(reader.window).addressBox->text(), QStringLiteral("http://typing.example/"));

    reader.client().receive(Feed.sliced(30));
    reader.client().peerClose();
    QVERIFY(reader.finished());
    QCOMPARE(reader.entries(), (QStringList{QStringLiteral("...One"), QStringLiteral("...Two")}));
}

// A connection that fails gives the reader back (GO, default pointer), and what it delivered
// does not join the next document. A fetch the user started says why where an answer that is
// no feed is shown; a poll that fails leaves the screen as it was, so an outage keeps the list.
void TestHttpExchange::failedConnection_data()
{
    QTest::addColumn<bool>("poll");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("shown");

    const QString refused = QStringLiteral("Cannot reach news.example: connection refused");
    QTest::newRow("GO, refused") << false << "refused" << refused;
    QTest::newRow("GO, broken mid-answer")
        << false << "broken" << QStringLiteral("Connection to news.example broke");
    // Nothing came: it says so instead of showing an empty page as no feed.
    QTest::newRow("GO, closed without answering")
        << false << "closed"
        << QStringLiteral("news.example closed the connection without answering");
    QTest::newRow("poll, refused") << true << "refused" << refused;
}

void TestHttpExchange::failedConnection()
{
    QFETCH(bool, poll);
    QFETCH(QString, how);
    QFETCH(QString, shown);

    Reader reader;
    reader.window.show();
    if (poll) {
        reader.client().answer(Feed);
        reader.poll();
    }
    const QString text4Before = Ui(reader.window).descriptionBox->toPlainText();
    const bool text4ShownBefore = Ui(reader.window).descriptionBox->isVisible();

    if (how == u"refused") {
        reader.client().fail(ConnectionFailure::Kind::Refused, shown);
    } else if (how == u"broken") {
        reader.client().accept();
        reader.client().receive(QByteArray("HTTP/1.0 200 OK\r\n\r\n<rss><chan"));
        reader.client().fail(ConnectionFailure::Kind::Unreachable, shown);
    } else {
        reader.client().accept();
        reader.client().peerClose();
    }

    QVERIFY(reader.client().aborted);
    QVERIFY(Ui(reader.window).goButton->isEnabled());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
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
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(), shown);
    QCOMPARE(Ui(reader.window).itemList->count(), 0);

    // A poll after the failure connects again; an error answer to it leaves the window as
    // it was, and a feed shows.
    reader.poll();
    reader.client().answer("HTTP/1.0 404 Not Found\r\n\r\n");
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(), shown);
    reader.poll();
    reader.client().answer(Feed);
    QCOMPARE(Ui(reader.window).itemList->count(), 2);
}

void TestHttpExchange::moves_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("connection"); // where the move goes; empty when it is the answer
    QTest::addColumn<QByteArray>("requestLine");

    for (const char *status : {"301", "302", "303", "307", "308"})
        QTest::addRow("%s", status)
            << "HTTP/1.1 " + QByteArray(status) +
                   " Moved\r\nServer: x\r\nLocation: http://b.example/f\r\n\r\n"
            << "b.example:80" << QByteArray("GET /f HTTP/1.1");
    QTest::newRow("relative, any case of the name, LF only")
        << QByteArray("HTTP/1.0 301 Moved\nlOCATION:   /new.xml  \n\n") << "news.example:80"
        << QByteArray("GET /new.xml HTTP/1.1");
    QTest::newRow("200 with a Location")
        << QByteArray("HTTP/1.0 200 OK\r\nLocation: /x\r\n\r\n") << QString() << QByteArray();
    QTest::newRow("304") << QByteArray("HTTP/1.0 304 Not Modified\r\nLocation: /x\r\n\r\n")
                         << QString() << QByteArray();
    QTest::newRow("301 without a Location")
        << QByteArray("HTTP/1.0 301 Moved\r\n\r\n") << QString() << QByteArray();
    QTest::newRow("Location in the body only")
        << QByteArray("HTTP/1.0 301 Moved\r\n\r\nLocation: /x\r\n") << QString() << QByteArray();
    QTest::newRow("no status line")
        << QByteArray("<rss>\nLocation: /x\n") << QString() << QByteArray();
}

// Only a move status with a Location line moves the request; anything else is the answer.
void TestHttpExchange::moves()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, connection);
    QFETCH(QByteArray, requestLine);

    Reader reader;
    const FakeClient *first = &reader.client();
    reader.client().answer(head);

    if (connection.isEmpty()) {
        QCOMPARE(&reader.client(), first);
        QVERIFY(reader.finished());
        return;
    }
    QVERIFY(&reader.client() != first);
    QCOMPARE(reader.tp.log.calls.last(), QStringLiteral("connectToHost ") + connection);
    reader.client().accept();
    QVERIFY(reader.client().sent.value(0).startsWith(requestLine + "\r\n"));
    QVERIFY(!reader.finished());
}

// An answer that moves is not shown: its target goes into the address box and is fetched as
// GO would. Up to five in a row are followed; the sixth, a loop or another scheme is shown
// instead, as the server's answer.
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
        const qsizetype clients = reader.tp.clients.size();
        reader.client().answer("HTTP/1.1 301 Moved Permanently\r\nLocation: " + location.toUtf8() +
                               "\r\n\r\n<html>moved</html>");
        if (reader.tp.clients.size() == clients)
            break;
        ++connects;
    }
    QCOMPARE(connects, follows);
    QCOMPARE(Ui(reader.window).addressBox->text(), endsAt);
    if (follows > 0) {
        QCOMPARE(reader.client().remoteHost, QUrl(endsAt).host());
        QCOMPARE(reader.client().remotePort, QUrl(endsAt).port(80));
    }
    if (follows == locations.size()) {
        // The last address answers with the feed.
        reader.client().answer(Feed);
        QVERIFY(reader.finished());
        QCOMPARE(Ui(reader.window).itemList->count(), 2);
        return;
    }
    // The answer that is not followed says what it was, in words.
    QVERIFY(reader.finished());
    QCOMPARE(Ui(reader.window).titleLabel->text(), QStringLiteral("..."));
    const QString shown = Ui(reader.window).descriptionBox->toPlainText();
    QVERIFY2(shown.contains(QStringLiteral(" answered 301")) &&
                 shown.endsWith(QStringLiteral("\n\nmoved")),
             qPrintable(shown));
}

// What the moved answer sent is not shown with the feed that follows, and the new address is
// saved as GO saves it.
void TestHttpExchange::followedFeedIsParsedAlone()
{
    Reader reader(QStringLiteral("http://a.example/old"));
    FakeClient &moved = reader.client();
    moved.accept();
    moved.receive(QByteArray("HTTP/1.1 308 Permanent Redirect\r\n"));
    moved.receive(QByteArray("Location: https://b.example/rss\r\n\r\nmoved"));
    moved.peerClose();
    QVERIFY(&reader.client() != &moved);
    QVERIFY(reader.client().secure);
    QCOMPARE(reader.client().remotePort, 443);

    reader.client().accept();
    QCOMPARE(
        reader.client().sent,
        QList<QByteArray>{FeedRequest(FeedAddress::read(QStringLiteral("https://b.example/rss")))});
    reader.client().receive(Feed);
    reader.client().peerClose();
    QCOMPARE(reader.entries(), (QStringList{QStringLiteral("...One"), QStringLiteral("...Two")}));
    QFile saved(QStringLiteral("RADirizur.ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("https://b.example/rss\r\n"));
}

void TestHttpExchange::fetchCanBeLeft_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("GO with another address") << false;
    QTest::newRow("Escape") << true;
}

// A fetch that never ends holds nothing: GO takes another address at once, Escape leaves it.
void TestHttpExchange::fetchCanBeLeft()
{
    QFETCH(bool, escape);

    Reader reader(QStringLiteral("http://slow.example/rss"));
    reader.client().accept();
    reader.client().receive(QByteArray("HTTP/1.1 200 OK\r\n\r\n<rss>"));
    FakeClient *held = &reader.client();
    QLineEdit *box = Ui(reader.window).addressBox;
    QVERIFY(!Ui(reader.window).goButton->isEnabled());
    // Typing the same address again leaves GO off; another one turns it on.
    QTest::keyClicks(box, QStringLiteral(" "));
    QVERIFY(!Ui(reader.window).goButton->isEnabled());
    box->clear();
    QTest::keyClicks(box, QStringLiteral("http://news.example/rss"));
    QVERIFY(Ui(reader.window).goButton->isEnabled());

    if (escape) {
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(held->aborted);
        QVERIFY(reader.finished());
        QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(),
                 QStringLiteral("Stopped fetching http://slow.example/rss"));
        return;
    }
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(held->aborted);
    QCOMPARE(reader.client().remoteHost, QStringLiteral("news.example"));
    reader.client().answer(Feed);
    QCOMPARE(reader.entries(), (QStringList{QStringLiteral("...One"), QStringLiteral("...Two")}));
}

// An answer that ends before its length shows what came, and says that the rest did not.
void TestHttpExchange::answerCutShortSaysSo()
{
    Reader reader;
    const QByteArray body = QByteArray(Feed).remove(0, Feed.indexOf("<rss"));
    reader.client().answer("HTTP/1.1 200 OK\r\nContent-Length: " +
                           QByteArray::number(body.size() + 100) + "\r\n\r\n" + body);
    QCOMPARE(reader.entries(), (QStringList{QStringLiteral("...One"), QStringLiteral("...Two")}));
    QCOMPARE(Ui(reader.window).descriptionBox->toPlainText(),
             QStringLiteral("news.example broke off its answer: what came before that is shown."));
    QVERIFY(!Ui(reader.window).descriptionBox->isHidden());
}

// Past a few megabytes the answer is decoded and parsed beside the window; a fetch started
// meanwhile wins over it.
void TestHttpExchange::largeAnswerIsReadBesideTheWindow()
{
    QByteArray body = "<rss><channel><title>Big</title><item><title>One</title><description>";
    body += QByteArray(12 * 1024 * 1024, 'x');
    body += "</description></item></channel></rss>";
    const QByteArray answer = "HTTP/1.1 200 OK\r\n\r\n" + body;

    Reader reader;
    reader.client().answer(answer);
    // GO is free while it is read; the pointer says it is not shown yet.
    QVERIFY(Ui(reader.window).goButton->isEnabled());
    QVERIFY(QGuiApplication::overrideCursor());
    QTRY_COMPARE_WITH_TIMEOUT(reader.entries(), QStringList{QStringLiteral("...One")}, 10000);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // Another fetch before the large one is read: only the new one is shown.
    Ui(reader.window).addressBox->setText(QStringLiteral("http://news.example/big"));
    Ui(reader.window).goButton->click();
    reader.client().answer(answer);
    Ui(reader.window).addressBox->setText(QStringLiteral("http://news.example/small"));
    Ui(reader.window).goButton->click();
    reader.client().answer(Feed);
    QCOMPARE(reader.entries(), (QStringList{QStringLiteral("...One"), QStringLiteral("...Two")}));
    QTest::qWait(1500);
    QCOMPARE(reader.entries(), (QStringList{QStringLiteral("...One"), QStringLiteral("...Two")}));
}

QTEST_MAIN(TestHttpExchange)
#include "tst_httpexchange.moc"
