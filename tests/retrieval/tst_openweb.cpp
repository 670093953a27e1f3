// SPDX-License-Identifier: GPL-3.0-or-later
// The reader against nginx set up as feed hosts commonly are: no answer without a
// User-Agent or a Host, compressed XML, validators and 304, and a rate-limited path.

#include "controls.h"
#include "nginxserver.h"
#include "retrieval/feedaddress.h"
#include "retrieval/networkclient.h"
#include "retrieval/request.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

namespace {

constexpr int Timeout = 10000;
constexpr int WebHost = 170;

const QString Web = QStringLiteral("127.0.0.%1").arg(WebHost);

const QStringList FeedEntries = {"...Ferry runs late", "...New buoy laid",
                                 "...Lighthouse open on Sunday"};

// One exchange with the real client: the answer as the capture gets it, header included.
QString exchange(const QString &address, const Validators &validators = {})
{
    NetworkClient client;
    const FeedEndpoint end = EndpointOf(address);
    client.SetRemoteHost(end.host);
    client.SetRemotePort(end.port);
    QString answer;
    bool over = false;
    QObject::connect(&client, &TcpClient::connected, &client,
                     [&] { client.SendData(FeedRequest(address, validators)); });
    QObject::connect(&client, &TcpClient::dataArrival, &client, [&] {
        QString piece;
        client.GetData(piece);
        answer += piece;
    });
    QObject::connect(&client, &TcpClient::closed, &client, [&] { over = true; });
    QObject::connect(&client, &TcpClient::failed, &client, [&] { over = true; });
    client.Connect();
    // An exchange that does not end in time gives what came, which the caller finds wrong.
    if (!QTest::qWaitFor([&] { return over; }, Timeout))
        answer += QStringLiteral("(no end)");
    return answer;
}

// The status nginx gives a request of these bytes.
int statusFor(const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(Web, 80);
    if (!socket.waitForConnected(Timeout))
        return 0;
    socket.write(request);
    QByteArray answer;
    while (socket.waitForReadyRead(Timeout))
        answer += socket.readAll();
    answer += socket.readAll();
    return StatusCode(QString::fromLatin1(answer)).value_or(0);
}

// How many requests nginx logged for the address.
qsizetype requestsFor(const NginxServer &web, const QString &address)
{
    const QString line = QStringLiteral("\"GET ") + address + QStringLiteral(" HTTP/1.0\"");
    qsizetype count = 0;
    for (const QString &request : web.loggedRequests())
        count += request.endsWith(line) ? 1 : 0;
    return count;
}

QString body(const QString &answer)
{
    return answer.mid(answer.indexOf(QStringLiteral("\r\n\r\n")) + 4);
}

} // namespace

class TestOpenWeb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void refused_data();
    void refused();
    void compressedAndConditional();
    void rateLimited();
    void conditionalFetches();
    void toldToWait_data();
    void toldToWait();
    void discovery_data();
    void discovery();
    void addressForms_data();
    void addressForms();

private:
    std::unique_ptr<NginxServer> web;
};

void TestOpenWeb::initTestCase()
{
    web = std::make_unique<NginxServer>(WebHost, QStringLiteral(OPENWEB_CONF_TEMPLATE),
                                        QStringLiteral(FIXTURE_DIR));
    QString error;
    QVERIFY2(web->start(&error), qPrintable(error));
    QVERIFY(web->serve(QStringLiteral("limited.xml"), web->fixture(QStringLiteral("feed.xml"))));
}

// The server refuses what such hosts refuse, and takes the reader's request.
void TestOpenWeb::refused_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray accepts = " HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n";
    const QByteArray feed = "http://" + Web.toLatin1() + "/feed.xml";
    QTest::newRow("no User-Agent") << "GET " + feed + accepts + "Host: " + Web.toLatin1() +
                                          "\r\n\r\n"
                                   << 403;
    QTest::newRow("no Host") << "GET " + feed + accepts + "User-Agent: " + UserAgent().toLatin1() +
                                    "\r\n\r\n"
                             << 400;
    QTest::newRow("no scheme") << "GET " + Web.toLatin1() + "/feed.xml" + accepts + "\r\n" << 400;
    QTest::newRow("the reader's") << FeedRequest(feed).toLatin1() << 200;
}

void TestOpenWeb::refused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    QCOMPARE(statusFor(request), status);
}

// The feed comes compressed and reads as the file; asked again with its validators the
// server answers 304 with no body, and a changed file comes whole again.
void TestOpenWeb::compressedAndConditional()
{
    const QString address = web->address(QStringLiteral("/feed.xml"));
    const QString first = exchange(address);
    QCOMPARE(StatusCode(first), 200);
    QVERIFY2(first.contains(QStringLiteral("Content-Encoding: gzip")),
             qPrintable(first.left(400)));
    QCOMPARE(body(first), QString::fromUtf8(web->fixture(QStringLiteral("feed.xml"))));
    const Validators validators = ValidatorsOf(first);
    QVERIFY(!validators.etag.isEmpty());
    QVERIFY(!validators.lastModified.isEmpty());

    const QString again = exchange(address, validators);
    QCOMPARE(StatusCode(again), 304);
    QCOMPARE(body(again), QString());

    QByteArray changed = web->fixture(QStringLiteral("feed.xml"));
    changed.replace("Ferry runs late", "Ferry runs on time");
    QVERIFY(web->serve(QStringLiteral("feed.xml"), changed));
    const QString after = exchange(address, validators);
    QCOMPARE(StatusCode(after), 200);
    QVERIFY(body(after).contains(QStringLiteral("Ferry runs on time")));
    QVERIFY(web->serve(QStringLiteral("feed.xml"), web->fixture(QStringLiteral("feed.xml"))));
}

// A second request within the minute is answered 429 with the wait.
void TestOpenWeb::rateLimited()
{
    const QString address = web->address(QStringLiteral("/limited.xml"));
    QCOMPARE(StatusCode(exchange(address)), 200);
    const QString second = exchange(address);
    QCOMPARE(StatusCode(second), 429);
    QCOMPARE(RetryAfterSeconds(second, QDateTime::currentDateTimeUtc()), 600);
}

// Fetched again with its validators, by GO and by a poll, an unchanged feed is answered 304
// and reads as before: the same list and marks, no alert. A change after that comes whole
// and alerts.
void TestOpenWeb::conditionalFetches()
{
    QVERIFY(web->serve(QStringLiteral("watched.xml"), web->fixture(QStringLiteral("feed.xml"))));
    const QString address = web->address(QStringLiteral("/watched.xml"));
    const QString line = QStringLiteral("\"GET ") + address + QStringLiteral(" HTTP/1.0\"");
    TestReader reader(Settings{}, true);
    reader.window.show();
    // The answers nginx logged for this address, and the list shown again after the last.
    const auto answered = [&](const QStringList &statuses) {
        QStringList logged;
        for (const QString &request : web->loggedRequests()) {
            if (request.endsWith(line))
                logged << request.left(3);
        }
        return logged == statuses && Ui(reader.window).itemList->isVisible();
    };

    reader.fetch(address);
    QTRY_VERIFY_WITH_TIMEOUT(answered({"200"}) && reader.finished(), Timeout);
    QCOMPARE(reader.entries(), FeedEntries);

    reader.fetch(address);
    QTRY_VERIFY_WITH_TIMEOUT(answered({"200", "304"}) && reader.finished(), Timeout);
    QCOMPARE(reader.entries(), FeedEntries);
    reader.session.setPollTicks(4);
    reader.session.pollTick();
    QTRY_VERIFY_WITH_TIMEOUT(answered({"200", "304", "304"}), Timeout);
    QCOMPARE(reader.entries(), FeedEntries);
    QCOMPARE(reader.tp.beeps, 0);

    QByteArray changed = web->fixture(QStringLiteral("feed.xml"));
    changed.replace("Ferry runs late", "Ferry runs on time");
    QVERIFY(web->serve(QStringLiteral("watched.xml"), changed));
    reader.session.setPollTicks(4);
    reader.session.pollTick();
    QTRY_VERIFY_WITH_TIMEOUT(answered({"200", "304", "304", "200"}), Timeout);
    QCOMPARE(reader.tp.beeps, 1);
    QVERIFY2(reader.entries().join(u'|').contains(QStringLiteral("Ferry runs on time")),
             qPrintable(reader.entries().join(u'|')));
}

// A server that asks to wait is told so in the description box of a fetch the user started;
// polls wait as long as it asked, or skip once when it did not say.
void TestOpenWeb::toldToWait_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("fetches");
    QTest::addColumn<QString>("told");
    QTest::addColumn<int>("pollsHeld");

    QTest::newRow("429 with Retry-After") << "/busy.xml" << 2
                                          << Web + " asks to wait 10 minutes (429)" << 3;
    QTest::newRow("503 without") << "/down.xml" << 1 << Web + " asks to wait (503)" << 1;
}

void TestOpenWeb::toldToWait()
{
    QFETCH(QString, path);
    QFETCH(int, fetches);
    QFETCH(QString, told);
    QFETCH(int, pollsHeld);

    const QString address = web->address(path);
    TestReader reader(Settings{}, true);
    for (int fetch = 1; fetch <= fetches; ++fetch) {
        reader.fetch(address);
        QTRY_VERIFY_WITH_TIMEOUT(reader.finished() && requestsFor(*web, address) == fetch,
                                 Timeout);
    }
    QTRY_COMPARE_WITH_TIMEOUT(Ui(reader.window).descriptionBox->toPlainText(), told, Timeout);

    for (int poll = 1; poll <= pollsHeld; ++poll) {
        reader.session.setPollTicks(4);
        reader.session.pollTick();
    }
    // A poll that went out would be logged by now.
    QTest::qWait(500);
    QCOMPARE(requestsFor(*web, address), fetches);
    if (pollsHeld == 1) {
        reader.session.setPollTicks(4);
        reader.session.pollTick();
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(*web, address), fetches + 1, Timeout);
    }
}

// A page that names its feed in its head leads to the feed, which is shown and saved; a page
// naming none is shown as any answer that is no feed.
void TestOpenWeb::discovery_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("shown");

    const QByteArray top = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>Harbour news</title>\n";
    const QByteArray end = "</head>\n<body><h1>Harbour news</h1><p>Boats.</p></body>\n</html>\n";
    const QString feed = web->address(QStringLiteral("/feed.xml"));
    QTest::newRow("relative href")
        << top + "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"RSS\" "
                 "href=\"../feed.xml\">\n" + end
        << feed;
    QTest::newRow("Atom")
        << top + "<link href=\"/feed.xml\" type=\"application/atom+xml\" rel=\"alternate\"/>\n" +
               end
        << feed;
    QTest::newRow("two links, the first wins")
        << top + "<link rel=\"stylesheet\" href=\"/site.css\">\n"
                 "<link rel='alternate' type='application/rss+xml' href='http://@HOST@/feed.xml'>\n"
                 "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/other.xml\">\n" +
               end
        << feed;
    QTest::newRow("names no feed") << top + end << QString();
}

void TestOpenWeb::discovery()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, shown);

    QVERIFY(QDir().mkpath(web->path() + QStringLiteral("/www/site")));
    QVERIFY(web->serve(QStringLiteral("site/index.html"), page));
    const QString address = web->address(QStringLiteral("/site/index.html"));
    TestReader reader(Settings{}, true);
    reader.fetch(address);
    if (shown.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(reader.finished() && requestsFor(*web, address) > 0, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            Ui(reader.window).descriptionBox->toPlainText().contains(u"Boats."), Timeout);
        QCOMPARE(Ui(reader.window).addressBox->text(), address);
        QCOMPARE(reader.entries(), QStringList());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished() && requestsFor(*web, shown) > 0, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(reader.entries(), FeedEntries, Timeout);
    QCOMPARE(Ui(reader.window).addressBox->text(), shown);
    QFile saved(QStringLiteral("RADirizur.ini"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), shown.toUtf8() + "\r\n");
}

// Every form of address the reader is handed reads the feed from this server.
void TestOpenWeb::addressForms_data()
{
    QTest::addColumn<QString>("address");

    QTest::newRow("no scheme") << Web + "/feed.xml";
    QTest::newRow("no scheme, another port") << Web + ":8080/feed.xml";
    QTest::newRow("feed://") << "feed://" + Web + "/feed.xml";
    QTest::newRow("feed:http://") << "feed:http://" + Web + ":8080/feed.xml";
}

void TestOpenWeb::addressForms()
{
    QFETCH(QString, address);

    TestReader reader(Settings{}, true);
    reader.fetch(address);
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished(), Timeout);
    QCOMPARE(reader.entries(), FeedEntries);
    QCOMPARE(Ui(reader.window).addressBox->text(), address);
}

QTEST_MAIN(TestOpenWeb)
#include "tst_openweb.moc"
