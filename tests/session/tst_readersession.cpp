// SPDX-License-Identifier: GPL-3.0-or-later
// The session on its own, told what to show through a stand-in view: no window is built.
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
    QString address() const override { return shownAddress; }
    void showAddress(const QString &address) override
    {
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
        QStringList texts;
        for (const FeedParse::Entry &entry : parse.entries)
            texts << entry.text;
        calls << QStringLiteral("parse ") + texts.join(u'|');
    }
    void showFailure(const QString &text, const QString &page) override
    {
        calls << QStringLiteral("failure ") + text + (page.isEmpty() ? QString() : u' ' + page);
    }
    void showItem(const FeedItem &item) override { calls << QStringLiteral("item ") + item.title; }
    void showDescription(const QString &text, bool reveal) override
    {
        calls << (reveal ? QStringLiteral("reveal ") : QStringLiteral("description ")) + text;
    }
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
    Bench() : previous(QDir::currentPath())
    {
        ready = dir.isValid() && QDir::setCurrent(dir.path());
        session.setView(&view);
    }
    ~Bench() { QDir::setCurrent(previous); }
    Bench(const Bench &) = delete;
    Bench &operator=(const Bench &) = delete;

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
QString feed(const QString &prefix, int count)
{
    QString text = QStringLiteral("<rss version=\"2.0\"><channel><title>Channel</title>");
    for (int n = 1; n <= count; ++n)
        text += QStringLiteral("<item><title>%1 %2</title><link>http://news.example/%2</link>"
                               "</item>")
                    .arg(prefix)
                    .arg(n);
    return text + QStringLiteral("</channel></rss>");
}

} // namespace

class TestReaderSession : public QObject
{
    Q_OBJECT

private slots:
    void fetchShowsTheParse_data();
    void fetchShowsTheParse();
    void changedTitleRaisesTheAlert();
    void redirectIsFollowedWithoutParsing();
};

void TestReaderSession::fetchShowsTheParse_data()
{
    QTest::addColumn<bool>("poll");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("lastCalls");

    const QStringList parsed{QStringLiteral("parse ...Story 1|...Story 2"),
                             QStringLiteral("normal icon")};
    QTest::newRow("fetch, server closes")
        << false << "close"
        << QStringList{QStringLiteral("go on"), QStringLiteral("idle")} + parsed;
    QTest::newRow("poll, server closes")
        << true << "close" << QStringList{QStringLiteral("go on"), QStringLiteral("idle")} + parsed;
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
        bench.client().idle = true;
        for (int tick = 0; tick < 5; ++tick)
            bench.session.pollTick();
    }
    bench.client().open();
    QCOMPARE(bench.client().sent.last(),
             QStringLiteral("GET ") + Address +
                 QStringLiteral(" HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n"
                                "Host: news.example\r\nUser-Agent: Wirelark/" WIRELARK_VERSION
                                " (+https://corvanel.example/wirelark)\r\n"
                                "Accept-Encoding: gzip\r\n\r\n"));
    bench.view.calls.clear();
    if (ending == u"close") {
        bench.client().receive(feed(QStringLiteral("Story"), 2));
        bench.client().peerClose();
    } else {
        bench.client().fail(QStringLiteral("refused"));
    }
    QCOMPARE(bench.view.calls, lastCalls);
    QVERIFY(bench.session.capture().isEmpty());
}

void TestReaderSession::changedTitleRaisesTheAlert()
{
    Bench bench;
    QVERIFY(bench.ready);
    bench.view.showAddress(Address);
    for (const QString &prefix : {QStringLiteral("Old"), QStringLiteral("New")}) {
        bench.session.setCapture({feed(prefix, 1)});
        bench.view.calls.clear();
        bench.session.parseCapture();
    }
    QCOMPARE(bench.view.calls, (QStringList{QStringLiteral("parse \u00BB\u00BBNew 1"),
                                            QStringLiteral("alert icon")}));
    QCOMPARE(bench.tp.beeps, 1);
    QCOMPARE(bench.session.kept().channelTitle, QStringLiteral("CHANNEL"));
    QCOMPARE(bench.session.channelAddress(), Address);
    QCOMPARE(bench.session.items().value(0).link, QStringLiteral("http://news.example/1"));
    // Picking the desktop's notice brings the window back.
    QVERIFY(bench.tp.activateNotice);
    bench.tp.activateNotice();
    QCOMPARE(bench.view.calls.last(), QStringLiteral("raise"));
}

void TestReaderSession::redirectIsFollowedWithoutParsing()
{
    Bench bench;
    QVERIFY(bench.ready);
    bench.view.showAddress(Address);
    bench.session.fetch();
    bench.client().open();
    bench.view.calls.clear();
    bench.client().receive(QStringLiteral("HTTP/1.1 301 Moved\r\nLocation: /moved.xml\r\n\r\n"));
    bench.client().peerClose();

    QVERIFY(bench.view.calls.contains(QStringLiteral("address http://news.example/moved.xml")));
    QVERIFY(!bench.view.calls.join(u'\n').contains(QStringLiteral("parse")));
    QCOMPARE(bench.client().calls.last(), QStringLiteral("Connect"));
}

QTEST_GUILESS_MAIN(TestReaderSession)
#include "tst_readersession.moc"
