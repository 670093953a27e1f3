// SPDX-License-Identifier: GPL-3.0-or-later
// The reader against nginx set up as feed hosts commonly are: no answer without a
// User-Agent or a Host, compressed XML, validators and 304, and a rate-limited path.

#include "controls.h"
#include "nginxserver.h"
#include "retrieval/feedaddress.h"
#include "retrieval/request.h"
#include "retrieval/winsock.h"
#include "testreader.h"
#include "window/listbox.h"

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
    Winsock client;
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
