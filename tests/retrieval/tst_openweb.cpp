// SPDX-License-Identifier: GPL-3.0-or-later
// The reader against nginx set up as feed hosts commonly are: no answer without a
// User-Agent or a Host, XML compressed as nginx does by default, validators and 304, and a
// rate-limited path.

#include "controls.h"
#include "nginxserver.h"
#include "retrieval/answer.h"
#include "retrieval/feedaddress.h"
#include "retrieval/feedexchange.h"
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
#include <optional>

namespace {

constexpr int Timeout = 10000;
constexpr int WebHost = 170;
// The poll timer's ticks that make one poll.
constexpr int TicksPerPoll = 5;

const QString Web = QStringLiteral("127.0.0.%1").arg(WebHost);

const QStringList FeedEntries = {"...Ferry runs late", "...New buoy laid",
                                 "...Lighthouse open on Sunday"};

// One exchange on the real client, as the reader makes them; nothing when it failed.
std::optional<Answer> exchange(const QString &address, AnswerMemory *memory = nullptr)
{
    FeedExchange exchange(FeedAddress::read(address),
                          [](QObject *parent) { return new NetworkClient(parent); });
    exchange.setMemory(memory);
    std::optional<Answer> answer;
    bool over = false;
    QObject::connect(&exchange, &FeedExchange::finished, &exchange, [&](const Answer &got) {
        answer = got;
        over = true;
    });
    QObject::connect(&exchange, &FeedExchange::failed, &exchange,
                     [&](const FetchFailure &failure) {
                         qWarning("%s", qPrintable(failure.headline));
                         over = true;
                     });
    exchange.start();
    if (!QTest::qWaitFor([&] { return over; }, Timeout))
        qWarning("no end to the exchange for %s", qPrintable(address));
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
    return ReadStatusLine(answer).value_or(AnswerStatus{}).code;
}

// The request without its header line of that name.
QByteArray without(const QByteArray &request, const QByteArray &name)
{
    const qsizetype start = request.indexOf("\r\n" + name + ": ") + 2;
    return request.left(start) + request.mid(request.indexOf("\r\n", start) + 2);
}

// The request lines nginx logged for the address, in the origin form the reader sends.
QString requestLine(const QString &address)
{
    return QStringLiteral("\"GET ") + FeedAddress::read(address).target() +
           QStringLiteral(" HTTP/1.1\"");
}

// How many requests nginx logged for the address.
qsizetype requestsFor(const NginxServer &web, const QString &address)
{
    const QString line = requestLine(address);
    qsizetype count = 0;
    for (const QString &request : web.loggedRequests())
        count += request.endsWith(line) ? 1 : 0;
    return count;
}

// The last answer nginx logged for the path: its status and its Content-Encoding ("-" for
// none), "200 gzip".
QString lastEncodingOf(const NginxServer &web, const QString &path)
{
    QFile log(web.path() + QStringLiteral("/encodings.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QString last;
    for (const QString &line : QString::fromLatin1(log.readAll()).split(u'\n')) {
        const QStringList words = line.split(u' ');
        if (words.size() == 3 && words[1] == path)
            last = words[0] + u' ' + words[2];
    }
    return last;
}

void poll(TestReader &reader)
{
    for (int tick = 0; tick < TicksPerPoll; ++tick)
        reader.session.pollTick();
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

    const FeedAddress feed = FeedAddress::read(web->address(QStringLiteral("/feed.xml")));
    const QByteArray reader = FeedRequest(feed);
    QTest::newRow("no User-Agent") << without(reader, "User-Agent") << 403;
    QTest::newRow("no Host") << without(reader, "Host") << 400;
    QTest::newRow("no slash before the path")
        << QByteArray(reader).replace("GET /feed.xml", "GET " + Web.toLatin1() + "/feed.xml")
        << 400;
    QTest::newRow("the reader's") << reader << 200;
    // As a proxy passes it on.
    QTest::newRow("the reader's, whole address") << FeedRequest(feed, {}, RequestForm::Absolute)
                                                 << 200;
}

void TestOpenWeb::refused()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);

    QCOMPARE(statusFor(request), status);
}

// The feed comes compressed, as nginx compresses for an HTTP/1.1 request, and reads as the
// file; asked again with its validators the server answers 304 with no body, which reads as
// the last answer, and a changed file comes whole again.
void TestOpenWeb::compressedAndConditional()
{
    const QString address = web->address(QStringLiteral("/feed.xml"));
    AnswerMemory memory;
    const std::optional<Answer> first = exchange(address, &memory);
    QVERIFY(first);
    QCOMPARE(first->status.code, 200);
    QCOMPARE(first->field("Content-Encoding"), QByteArray("gzip"));
    QCOMPARE(first->body, web->fixture(QStringLiteral("feed.xml")));
    QVERIFY(!first->cutShort);
    QVERIFY(!first->notModified);
    const Validators validators = first->validators();
    QVERIFY(!validators.etag.isEmpty());
    QVERIFY(!validators.lastModified.isEmpty());

    const std::optional<Answer> again = exchange(address, &memory);
    QVERIFY(again);
    QCOMPARE(web->loggedRequests().constLast(), QStringLiteral("304 ") + requestLine(address));
    QVERIFY(again->notModified);
    QCOMPARE(again->body, first->body);

    QByteArray changed = web->fixture(QStringLiteral("feed.xml"));
    changed.replace("Ferry runs late", "Ferry runs on time");
    QVERIFY(web->serve(QStringLiteral("feed.xml"), changed));
    const std::optional<Answer> after = exchange(address, &memory);
    QVERIFY(web->serve(QStringLiteral("feed.xml"), web->fixture(QStringLiteral("feed.xml"))));
    QVERIFY(after);
    QCOMPARE(after->status.code, 200);
    QVERIFY(!after->notModified);
    QCOMPARE(after->body, changed);
}

// A second request within the minute is answered 429 with the wait.
void TestOpenWeb::rateLimited()
{
    const QString address = web->address(QStringLiteral("/limited.xml"));
    const std::optional<Answer> first = exchange(address);
    QVERIFY(first);
    QCOMPARE(first->status.code, 200);
    const std::optional<Answer> second = exchange(address);
    QVERIFY(second);
    QCOMPARE(second->status.code, 429);
    QCOMPARE(second->retryAfterSeconds(QDateTime::currentDateTimeUtc()), 600);
}

// Fetched again with its validators, by GO and by a poll, an unchanged feed is answered 304
// and reads as before: the same list and marks, no alert. A change after that comes whole
// and alerts.
void TestOpenWeb::conditionalFetches()
{
    QVERIFY(web->serve(QStringLiteral("watched.xml"), web->fixture(QStringLiteral("feed.xml"))));
    const QString address = web->address(QStringLiteral("/watched.xml"));
    const QString line = requestLine(address);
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
    // A poll changes nothing on screen; its exchange, and with it the client, is gone when
    // it ended. A poll while one is under way is skipped.
    const auto pollEnded = [&] {
        return !reader.tp.clients.isEmpty() && reader.tp.clients.constLast().isNull();
    };

    reader.fetch(address);
    QTRY_VERIFY_WITH_TIMEOUT(answered({"200"}) && reader.finished(), Timeout);
    QCOMPARE(reader.entries(), FeedEntries);

    reader.fetch(address);
    QTRY_VERIFY_WITH_TIMEOUT(answered({"200", "304"}) && reader.finished(), Timeout);
    QCOMPARE(reader.entries(), FeedEntries);
    poll(reader);
    QTRY_VERIFY_WITH_TIMEOUT(answered({"200", "304", "304"}) && pollEnded(), Timeout);
    QCOMPARE(reader.entries(), FeedEntries);
    QCOMPARE(reader.tp.beeps, 0);

    QByteArray changed = web->fixture(QStringLiteral("feed.xml"));
    changed.replace("Ferry runs late", "Ferry runs on time");
    QVERIFY(web->serve(QStringLiteral("watched.xml"), changed));
    poll(reader);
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

    for (int held = 1; held <= pollsHeld; ++held)
        poll(reader);
    // A poll that went out would be logged by now.
    QTest::qWait(500);
    QCOMPARE(requestsFor(*web, address), fetches);
    if (pollsHeld == 1) {
        poll(reader);
        QTRY_COMPARE_WITH_TIMEOUT(requestsFor(*web, address), fetches + 1, Timeout);
    }
}

// A page that names its feed in its head leads to the feed, which is shown and saved; a page
// naming none is shown as any answer that is no feed.
void TestOpenWeb::discovery_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QString>("servedAs"); // the page's file in the web root
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown"); // the feed's address, empty when the page names none

    const QByteArray top = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<title>Harbour news</title>\n";
    const QByteArray end = "</head>\n<body><h1>Harbour news</h1><p>Boats.</p></body>\n</html>\n";
    const QString feed = web->address(QStringLiteral("/feed.xml"));
    const QString site = QStringLiteral("site/index.html");
    const QString page = web->address(QStringLiteral("/site/index.html"));
    const QByteArray relative = top +
                                "<link rel=\"alternate\" type=\"application/rss+xml\" "
                                "title=\"RSS\" href=\"../feed.xml\">\n" +
                                end;
    QTest::newRow("relative href") << relative << site << page << feed;
    QTest::newRow("Atom")
        << top + "<link href=\"/feed.xml\" type=\"application/atom+xml\" rel=\"alternate\"/>\n" +
               end
        << site << page << feed;
    QTest::newRow("two links, the first wins")
        << top + "<link rel=\"stylesheet\" href=\"/site.css\">\n"
                 "<link rel='alternate' type='application/rss+xml' href='http://@HOST@/feed.xml'>\n"
                 "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/other.xml\">\n" +
               end
        << site << page << feed;
    QTest::newRow("names no feed") << top + end << site << page << QString();
    // A host typed alone asks for its home page.
    QTest::newRow("a host alone") << relative << QStringLiteral("index.html") << Web << feed;
}

void TestOpenWeb::discovery()
{
    QFETCH(QByteArray, page);
    QFETCH(QString, servedAs);
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    QVERIFY(QDir().mkpath(web->path() + QStringLiteral("/www/site")));
    QVERIFY(web->serve(servedAs, page));
    TestReader reader(Settings{}, true);
    reader.fetch(typed);
    if (shown.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(reader.finished() && requestsFor(*web, typed) > 0, Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(
            Ui(reader.window).descriptionBox->toPlainText().contains(u"Boats."), Timeout);
        QCOMPARE(Ui(reader.window).addressBox->text(), typed);
        QCOMPARE(reader.entries(), QStringList());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(reader.finished() && requestsFor(*web, shown) > 0, Timeout);
    QVERIFY(requestsFor(*web, typed) > 0);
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
    // It came compressed, as nginx sends XML by default.
    QCOMPARE(lastEncodingOf(*web, QStringLiteral("/feed.xml")), QStringLiteral("200 gzip"));
}

QTEST_MAIN(TestOpenWeb)
#include "tst_openweb.moc"
