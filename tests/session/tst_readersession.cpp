// SPDX-License-Identifier: GPL-3.0-or-later
// The session on its own, told what to show through a stand-in view: no window is built.
#include "fakeclient.h"
#include "parsing/feedparser.h"
#include "session/readersession.h"
#include "session/readerview.h"
#include "testplatform.h"

#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

namespace {

// Notes each call as a line, and keeps the address box and the suggest button as a window
// would.
class RecordingView final : public ReaderView
{
public:
    // The session reads the address to fetch from here, so a test "types" an address by calling
    // showAddress before fetch.
    QString address() const override { return shownAddress; }
    void showAddress(const QString &address) override
    {
        // The call is noted even when the test itself fills the box, one reason why the tests
        // clear the list before the part they compare.
        shownAddress = address;
        calls << QStringLiteral("address ") + address;
    }
    void setGoEnabled(bool enabled) override
    {
        calls << (enabled ? QStringLiteral("go on") : QStringLiteral("go off"));
    }
    void setBusy(bool busy) override
    {
        calls << (busy ? QStringLiteral("busy") : QStringLiteral("idle"));
    }
    void showFetchStart(const QTime &) override { calls << QStringLiteral("fetch start"); }
    void hideResults() override { calls << QStringLiteral("hide results"); }
    void showParse(const FeedParse &parse) override
    {
        // All entries go into one line, parted by a bar, so a single string checks their number,
        // order and marks, as in "parse ...Story 1|...Story 2".
        QStringList texts;
        for (const FeedParse::Entry &entry : parse.entries)
            texts << entry.text;
        calls << QStringLiteral("parse ") + texts.join(u'|');
    }
    void showFailure(const QString &text, const QString &page) override
    {
        // The page is added after a space only when there is one, so a bare failure reads "failure
        // refused" with no trailing blank.
        calls << QStringLiteral("failure ") + text + (page.isEmpty() ? QString() : u' ' + page);
    }
    void showItem(const FeedItem &item) override { calls << QStringLiteral("item ") + item.title; }
    void showDescription(const QString &text, bool reveal) override
    {
        calls << (reveal ? QStringLiteral("reveal ") : QStringLiteral("description ")) + text;
    }
    void showNotice(const QString &text) override { calls << QStringLiteral("notice ") + text; }
    void showIcon(Icon icon) override
    {
        calls << (icon == Icon::Alert ? QStringLiteral("alert icon")
                                      : QStringLiteral("normal icon"));
    }
    void raiseWindow() override { calls << QStringLiteral("raise"); }
    void showDirectoryWait(bool waiting) override
    {
        calls << QStringLiteral("directory wait %1").arg(waiting);
    }
    void showSuggestSending(bool sending) override
    {
        calls << QStringLiteral("suggest sending %1").arg(sending);
    }
    void enableSuggest() override { calls << QStringLiteral("suggest on"); }
    void showMessage(const QString &text) override { calls << QStringLiteral("message ") + text; }
    void showExitSplash() override { calls << QStringLiteral("splash"); }

    QString shownAddress;
    QStringList calls;
};

// A session on the fake client, with its saved address in a folder of its own.
struct Bench
{
    // Members are built in the order they are declared: the old directory is remembered first, the
    // platform exists before the session that takes it, and the view exists by the time this body
    // hands it over.
    Bench() : previous(QDir::currentPath())
    {
        // The current directory belongs to the whole process. A test must check ready before it
        // fetches, or the saved address would be written wherever the test was started.
        ready = dir.isValid() && QDir::setCurrent(dir.path());
        session.setView(&view);
    }
    // This body runs before the members are destroyed, so the process has left the temporary
    // folder by the time QTemporaryDir removes it.
    ~Bench() { QDir::setCurrent(previous); }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

    // Looked up anew on each call because a poll or a redirect brings another client; a reference
    // kept from before would still mean the old one.
    FakeClient &client() { return *tp.fake(); }

    QString previous;
    QTemporaryDir dir;
    bool ready = false;
    TestPlatform tp;
    ReaderSession session{Settings{}, tp.platform()};
    RecordingView view;
};

const QString Address = QStringLiteral("http://news.example/rss");

// A feed of one channel whose items are titled "<prefix> 1" .. "<prefix> count".
QString feed(const QString &prefix, int count, const QString &channel = QStringLiteral("Channel"))
{
    QString text = QStringLiteral("<rss version=\"2.0\"><channel><title>%1</title>").arg(channel);
    for (int n = 1; n <= count; ++n)
        text += QStringLiteral("<item><title>%1 %2</title><link>http://news.example/%2</link>"
                               "</item>")
                    .arg(prefix)
                    .arg(n);
    return text + QStringLiteral("</channel></rss>");
}

QByteArray okAnswer(const QString &body)
{
    // No Content-Length is given, so the body ends where the connection does and the caller has to
    // close it after sending.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + body.toUtf8();
}

// What the view is told from the moment the request goes out until the answer is shown.
QStringList fetchAndAnswer(Bench &bench, const QString &address, const QString &body)
{
    // The order matters: the address must be in the box before the fetch, and the connection
    // accepted before an answer can arrive. Clearing after accept drops the lines of the request,
    // so the returned list starts with "go on" and "idle", followed by the parse and the icon.
    bench.view.showAddress(address);
    bench.session.fetch();
    bench.client().accept();
    bench.view.calls.clear();
    bench.client().receive(okAnswer(body));
    bench.client().peerClose();
    return bench.view.calls;
}

} // namespace

// Each test function builds its own Bench, so no kept items, beeps or saved address pass from one
// row to the next.
class TestReaderSession : public QObject
{
    Q_OBJECT

private slots:
    void fetchShowsTheParse_data();
    void fetchShowsTheParse();
    void changedTitleRaisesTheAlert();
    void channelIsKnownByItsAddress_data();
    void channelIsKnownByItsAddress();
    void redirectIsFollowedWithoutParsing();
};

void TestReaderSession::fetchShowsTheParse_data()
{
    QTest::addColumn<bool>("poll");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("lastCalls");

    // On a first fetch there is nothing to compare with, so the entries carry the plain dots and
    // the icon stays normal.
    const QStringList parsed{QStringLiteral("parse ...Story 1|...Story 2"),
                             QStringLiteral("normal icon")};
    // The controls are released before the result is shown, hence "go on" and "idle" ahead of the
    // parse.
    QTest::newRow("fetch, server closes")
        << false << "close"
        << QStringList{QStringLiteral("go on"), QStringLiteral("idle")} + parsed;
    // A poll that brings the same items changes nothing on screen.
    QTest::newRow("poll, server closes")
        << true << "close" << QStringList{QStringLiteral("go on"), QStringLiteral("idle")};
    // Only a fetch the user started tells why it failed.
    QTest::newRow("fetch fails") << false << "fail"
                                 << QStringList{QStringLiteral("go on"), QStringLiteral("idle"),
                                                QStringLiteral("failure refused")};
    QTest::newRow("poll fails") << true << "fail"
                                << QStringList{QStringLiteral("go on"), QStringLiteral("idle")};
}

void TestReaderSession::fetchShowsTheParse()
{
    QFETCH(bool, poll);
    QFETCH(QString, ending);
    QFETCH(QStringList, lastCalls);

    Bench bench;
    QVERIFY(bench.ready);
    bench.view.showAddress(Address);
    bench.session.fetch();
    QCOMPARE(bench.client().remoteHost, QStringLiteral("news.example"));
    if (poll) {
        // The fetch ends first: a poll never runs beside it.
        bench.client().answer(okAnswer(feed(QStringLiteral("Story"), 2)));
        // Kept only to compare addresses: a different client shows that the ticks opened a new
        // connection rather than reusing the finished one.
        const FakeClient *fetched = &bench.client();
        // Five ticks with no fetch under way are enough to send a poll out.
        for (int tick = 0; tick < 5; ++tick)
            bench.session.pollTick();
        QVERIFY(&bench.client() != fetched);
        QCOMPARE(bench.client().remoteHost, QStringLiteral("news.example"));
    }
    bench.client().accept();
    // The request must go out as one write with exactly these bytes, the order of the headers
    // included. The same text holds for the poll, since okAnswer gives no ETag or Last-Modified
    // that a second request could quote.
    QCOMPARE(bench.client().sent,
             QList<QByteArray>{"GET /rss HTTP/1.1\r\nAccept: */*\r\nAccept: text/html\r\n"
                               "Host: news.example\r\nUser-Agent: Wirelark/" WIRELARK_VERSION
                               " (+https://corvanel.example/wirelark)\r\n"
                               "Accept-Encoding: gzip\r\nConnection: close\r\n\r\n"});
    // From here on only the ending is noted, so lastCalls can be compared as a whole and a single
    // extra call fails the row.
    bench.view.calls.clear();
    if (ending == u"close") {
        // A server of the oldest HTTP sends the document with no head at all.
        bench.client().receive(feed(QStringLiteral("Story"), 2));
        bench.client().peerClose();
    } else {
        // The text given here is what the view shows after "failure" when the user started the
        // fetch; for a poll it must not turn up at all.
        bench.client().fail(ConnectionFailure::Kind::Refused, QStringLiteral("refused"));
    }
    QCOMPARE(bench.view.calls, lastCalls);
}

void TestReaderSession::changedTitleRaisesTheAlert()
{
    Bench bench;
    QVERIFY(bench.ready);
    // This fetch only sets what the next one is compared with. Its own calls are not looked at,
    // but a beep here would show in the count below.
    fetchAndAnswer(bench, Address, feed(QStringLiteral("Old"), 1));
    // The same address now brings "New 1" in place of "Old 1": the entry gets the double mark and
    // the icon changes after the list is shown.
    QCOMPARE(
        fetchAndAnswer(bench, Address, feed(QStringLiteral("New"), 1)),
        (QStringList{QStringLiteral("go on"), QStringLiteral("idle"),
                     QStringLiteral("parse \u00BB\u00BBNew 1"), QStringLiteral("alert icon")}));
    QCOMPARE(bench.tp.beeps, 1);
    // The title is kept in capitals although the feed says "Channel".
    QCOMPARE(bench.session.kept().channelTitle, QStringLiteral("CHANNEL"));
    QCOMPARE(bench.session.channelAddress(), Address);
    // value(0) gives an empty item when the list is empty, so a missing item fails the comparison
    // instead of reading past the end.
    QCOMPARE(bench.session.items().value(0).link, QStringLiteral("http://news.example/1"));
    // Picking the desktop's notice brings the window back.
    QVERIFY(bench.tp.activateNotice);
    bench.tp.activateNotice();
    // The list still holds the lines of the second fetch, so only its last entry tells what the
    // notice did.
    QCOMPARE(bench.view.calls.last(), QStringLiteral("raise"));
}

// Two feeds may share a title: only the address they were fetched from tells whether the
// items are compared with the last fetch's.
void TestReaderSession::channelIsKnownByItsAddress_data()
{
    // The beeps column also stands for the alert icon and the number of notices, because the three
    // are expected together or not at all.
    QTest::addColumn<QString>("secondAddress");
    QTest::addColumn<QString>("secondChannel");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("beeps");

    QTest::newRow("another address, the same title")
        << QStringLiteral("http://other.example/rss") << QStringLiteral("Channel")
        << QStringLiteral("...New 1") << 0;
    // Titles are kept in capitals, so this one equals the kept form letter for letter; even that
    // must not make two addresses one channel.
    QTest::newRow("another address, the title in other letters")
        << QStringLiteral("http://other.example/rss") << QStringLiteral("CHANNEL")
        << QStringLiteral("...New 1") << 0;
    // The reverse case: the title differs but the address does not, so "New 1" is compared with
    // "Old 1" and raises the alert.
    QTest::newRow("the same address, retitled")
        << Address << QStringLiteral("Renamed") << QStringLiteral("\u00BB\u00BBNew 1") << 1;
}

void TestReaderSession::channelIsKnownByItsAddress()
{
    QFETCH(QString, secondAddress);
    QFETCH(QString, secondChannel);
    QFETCH(QString, entry);
    QFETCH(int, beeps);

    Bench bench;
    QVERIFY(bench.ready);
    // All rows start from the same state: one item, "Old 1", under the title "Channel" at Address.
    fetchAndAnswer(bench, Address, feed(QStringLiteral("Old"), 1));
    const QStringList shown =
        fetchAndAnswer(bench, secondAddress, feed(QStringLiteral("New"), 1, secondChannel));

    // Positions 0 and 1 are "go on" and "idle", so the parse is third and the icon fourth. value()
    // gives an empty string for a missing line, which fails the comparison without a crash.
    QCOMPARE(shown.value(2), QStringLiteral("parse ") + entry);
    QCOMPARE(shown.value(3), beeps ? QStringLiteral("alert icon") : QStringLiteral("normal icon"));
    QCOMPARE(bench.tp.beeps, beeps);
    QCOMPARE(bench.tp.notices.size(), beeps);
    // The channel's address moves on with each fetch, even when nothing was compared.
    QCOMPARE(bench.session.channelAddress(), secondAddress);
}

void TestReaderSession::redirectIsFollowedWithoutParsing()
{
    Bench bench;
    QVERIFY(bench.ready);
    bench.view.showAddress(Address);
    bench.session.fetch();
    bench.client().accept();
    bench.view.calls.clear();
    // The connection log is cleared as well, so that it holds only what the redirect causes and
    // not the first connect.
    bench.tp.log.calls.clear();
    // The empty line completes the head and the server does not close: the session has to act on
    // the head alone.
    bench.client().receive(QStringLiteral("HTTP/1.1 301 Moved\r\nLocation: /moved.xml\r\n\r\n"));

    // The Location is only a path, so it is resolved against the address just fetched, which keeps
    // the scheme and host, and the result is put in the address box.
    QVERIFY(bench.view.calls.contains(QStringLiteral("address http://news.example/moved.xml")));
    QVERIFY(!bench.view.calls.join(u'\n').contains(QStringLiteral("parse")));
    // The old connection must be dropped before the new one is asked for; comparing the whole list
    // checks that order and rules out a second connect.
    QCOMPARE(bench.tp.log.calls, (QStringList{QStringLiteral("abort"),
                                              QStringLiteral("connectToHost news.example:80")}));
    // This accepts the new connection, as client() is asked again after the redirect. An empty
    // sent list would give an empty request and fail the next check.
    bench.client().accept();
    QVERIFY(bench.client().sent.value(0).startsWith("GET /moved.xml HTTP/1.1\r\n"));
}

QTEST_GUILESS_MAIN(TestReaderSession)
#include "tst_readersession.moc"
