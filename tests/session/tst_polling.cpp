// SPDX-License-Identifier: GPL-3.0-or-later
#include "feeds.h"
#include "scriptedserver.h"
#include "testreader.h"
#include "window/descriptionview.h"
#include "window/listbox.h"
#include "window/mainwindow.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace Feeds;

// The poll timer's ticks, driven one by one, and the new-item alert that the parser raises,
// a click acknowledges and a tick never sees.
class TestPolling : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tickSequence_data();
    void tickSequence();
    void pollGoesToTheLastHost_data();
    void pollGoesToTheLastHost();
    void pollThatCannotConnect_data();
    void pollThatCannotConnect();
    void clickPutsTheNextPollFiveTicksOff();
    void alertCycle_data();
    void alertCycle();
    void noticeNamesTheChannelAndTheChangedTitles();
    void pollOverTheNetworkRaisesTheAlert();
    void pollAnsweredWithAnErrorKeepsTheList();

private:
    void makeForm(bool realNetwork = false);
    // GO on an address, then the exchange ends as if the server had closed.
    void fetchedOnce(const QString &address);
    static QByteArray savedAddress();

    std::unique_ptr<TestReader> reader;
};

const QString LongAddress = QStringLiteral("http://news.example/feed.xml");

void TestPolling::init()
{
    makeForm();
}

void TestPolling::cleanup()
{
    reader.reset();
    ResetCursor();
}

void TestPolling::makeForm(bool realNetwork)
{
    reader.reset();
    reader = std::make_unique<TestReader>(Settings{}, realNetwork);
    QVERIFY(reader->workDirReady());
}

void TestPolling::fetchedOnce(const QString &address)
{
    reader->fetch(address);
    QVERIFY(reader->client().calls.contains(QStringLiteral("Connect")));
    reader->client().idle = true;
    reader->client().calls.clear();
    Ui(reader->window).goButton->setEnabled(true);
    ResetCursor();
}

QByteArray TestPolling::savedAddress()
{
    QFile file(QStringLiteral("RADirizur.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestPolling::tickSequence_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("startTicks");
    QTest::addColumn<QList<int>>("ticks"); // PollTicks after each tick
    QTest::addColumn<QList<int>>("polls"); // the ticks, counted from 1, that connect

    QTest::newRow("10 characters never poll")
        << QStringLiteral("http://a/b") << 0 << QList<int>{1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0}
        << QList<int>{};
    QTest::newRow("11 characters poll every fifth tick")
        << QStringLiteral("http://a/bc") << 0 << QList<int>{1, 2, 3, 4, 0, 1, 2, 3, 4, 0}
        << QList<int>{5, 10};
    QTest::newRow("6 to 7 wraps and does not poll")
        << LongAddress << 6 << QList<int>{0, 1} << QList<int>{};
    QTest::newRow("5 to 6 polls") << LongAddress << 5 << QList<int>{0, 1} << QList<int>{1};
}

void TestPolling::tickSequence()
{
    QFETCH(QString, address);
    QFETCH(int, startTicks);
    QFETCH(QList<int>, ticks);
    QFETCH(QList<int>, polls);

    fetchedOnce(address);
    reader->session.setPollTicks(startTicks);

    QList<int> seen;
    QList<int> polled;
    for (int tick = 1; tick <= ticks.size(); ++tick) {
        Ui(reader->window).suggestButton->setEnabled(false);
        reader->session.pollTick();
        seen << reader->session.pollTicks();
        // The suggestion button comes back on every tick, poll or not.
        QVERIFY(Ui(reader->window).suggestButton->isEnabled());
        if (reader->client().calls.contains(QStringLiteral("Connect")))
            polled << tick;
        reader->client().calls.clear();
        reader->client().idle = true;
    }
    QCOMPARE(seen, ticks);
    QCOMPARE(polled, polls);
}

void TestPolling::pollGoesToTheLastHost_data()
{
    QTest::addColumn<QString>("typed");     // the address box after the fetch, before the poll
    QTest::addColumn<bool>("go");           // GO pressed on it
    QTest::addColumn<QString>("requested"); // the address the poll asks for

    QTest::newRow("edited without GO") << QStringLiteral("http://other.example/news.rss") << false
                                       << QStringLiteral("http://other.example/news.rss");
    // GO completes an address without a path instead of fetching it, and sets no host.
    QTest::newRow("GO on an address without path")
        << QStringLiteral("http://other.example") << true
        << QStringLiteral("http://other.example/feed.xml");
}

void TestPolling::pollGoesToTheLastHost()
{
    QFETCH(QString, typed);
    QFETCH(bool, go);
    QFETCH(QString, requested);

    fetchedOnce(LongAddress);
    Ui(reader->window).addressBox->setText(typed);
    if (go) {
        reader->session.fetch();
        reader->client().calls.clear();
    }
    const QByteArray saved = savedAddress();
    Ui(reader->window).goButton->setEnabled(true);
    PollTimer(reader->session)->setInterval(1234);
    reader->session.setPollTicks(4);

    reader->session.pollTick();

    // Only a connect: no close, no new host, nothing saved, GO and the pointer untouched.
    QCOMPARE(reader->client().calls, QStringList{QStringLiteral("Connect")});
    QCOMPARE(reader->client().remoteHost, QStringLiteral("news.example"));
    QCOMPARE(reader->client().remotePort, 80);
    QCOMPARE(savedAddress(), saved);
    QVERIFY(Ui(reader->window).goButton->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(reader->session.pollTicks(), 0);
    QCOMPARE(PollTimer(reader->session)->interval(), 60000);

    reader->client().open();
    QCOMPARE(reader->client().sent.size(), 1);
    QVERIFY2(reader->client().sent.last().startsWith(QStringLiteral("GET ") + requested +
                                                     QStringLiteral(" HTTP/1.0")),
             qPrintable(reader->client().sent.last()));
}

void TestPolling::pollThatCannotConnect_data()
{
    QTest::addColumn<bool>("hostSet");
    QTest::addColumn<bool>("busy");

    QTest::newRow("exchange still under way") << true << true;
    QTest::newRow("no host set yet") << false << false;
}

void TestPolling::pollThatCannotConnect()
{
    QFETCH(bool, hostSet);
    QFETCH(bool, busy);

    if (hostSet)
        fetchedOnce(LongAddress);
    else
        Ui(reader->window).addressBox->setText(LongAddress);
    reader->client().idle = !busy;
    Ui(reader->window).suggestButton->setEnabled(false);
    reader->session.setPollTicks(4);

    reader->session.pollTick();

    // The poll is skipped this time; the count starts afresh all the same.
    QVERIFY(reader->client().calls.isEmpty());
    QCOMPARE(reader->session.pollTicks(), 0);
    QVERIFY(Ui(reader->window).suggestButton->isEnabled());

    if (!hostSet)
        return;
    reader->client().idle = true;
    for (int tick = 1; tick <= 5; ++tick)
        reader->session.pollTick();
    QCOMPARE(reader->client().calls, QStringList{QStringLiteral("Connect")});
}

void TestPolling::clickPutsTheNextPollFiveTicksOff()
{
    fetchedOnce(LongAddress);
    for (int tick = 1; tick <= 3; ++tick)
        reader->session.pollTick();
    QCOMPARE(reader->session.pollTicks(), 3);

    reader->window.showSelectedItem();
    QCOMPARE(reader->session.pollTicks(), 0);

    for (int tick = 1; tick <= 4; ++tick)
        reader->session.pollTick();
    QVERIFY(reader->client().calls.isEmpty());
    reader->session.pollTick();
    QCOMPARE(reader->client().calls, QStringList{QStringLiteral("Connect")});
}

void TestPolling::alertCycle_data()
{
    QTest::addColumn<Cycle>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<Cycle>("to");
    QTest::addColumn<int>("beeps");

    for (const Cycle from : {Cycle::Watching, Cycle::Alerted, Cycle::Paused}) {
        const QByteArray name = nameOf(from).toLatin1() + ": ";
        const Cycle quiet = from == Cycle::Watching ? Cycle::Watching : Cycle::Paused;
        QTest::newRow(name + "changed title")
            << from << QStringLiteral("changed") << Cycle::Alerted << 1;
        QTest::newRow(name + "same titles") << from << QStringLiteral("same") << quiet << 0;
        QTest::newRow(name + "other channel") << from << QStringLiteral("other") << quiet << 0;
        QTest::newRow(name + "not a feed") << from << QStringLiteral("not a feed") << from << 0;
        QTest::newRow(name + "no channel") << from << QStringLiteral("no channel") << from << 0;
        QTest::newRow(name + "click") << from << QStringLiteral("click") << Cycle::Watching << 0;
    }
    QTest::newRow("Watching: tick")
        << Cycle::Watching << QStringLiteral("tick") << Cycle::Watching << 0;
}

void TestPolling::alertCycle()
{
    QFETCH(Cycle, from);
    QFETCH(QString, event);
    QFETCH(Cycle, to);
    QFETCH(int, beeps);

    const QString first = numbered(QStringLiteral("Channel"), QStringLiteral("Story"), 3);
    parse(reader->session, first);
    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(Cycle::Watching));
    QCOMPARE(reader->tp.beeps, 0);
    enterCycle(reader->window, reader->session, from);

    if (event == QLatin1String("changed")) {
        // Same channel, its title in other letters; the second title is new.
        QString changed = numbered(QStringLiteral("CHANNEL"), QStringLiteral("Story"), 3);
        changed.replace(QStringLiteral("<title>Story 2</title>"),
                        QStringLiteral("<title>Breaking</title>"));
        parse(reader->session, changed);
        QCOMPARE(Ui(reader->window).itemList->item(1)->text(),
                 QStringLiteral("\u00BB\u00BBBreaking"));
    } else if (event == QLatin1String("same")) {
        parse(reader->session, first);
    } else if (event == QLatin1String("other")) {
        parse(reader->session, numbered(QStringLiteral("Elsewhere"), QStringLiteral("Report"), 3));
    } else if (event == QLatin1String("not a feed")) {
        parse(reader->session, QStringLiteral("HTTP/1.0 404 Not Found<html>gone</html>"));
    } else if (event == QLatin1String("no channel")) {
        parse(reader->session, QStringLiteral("<rss version=\"2.0\"></rss>"));
    } else if (event == QLatin1String("click")) {
        reader->window.showSelectedItem();
    } else {
        reader->session.pollTick();
    }

    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(to));
    QCOMPARE(reader->tp.beeps, beeps);
    // The desktop hears of every alert, and of nothing else.
    QCOMPARE(reader->tp.notices.size(), beeps);
}

// The notice names the channel as the window shows it and the first five changed titles in
// the list's order; picking it brings the window back.
void TestPolling::noticeNamesTheChannelAndTheChangedTitles()
{
    parse(reader->session, numbered(QStringLiteral("Wire"), QStringLiteral("Story"), 8));
    QString changed = numbered(QStringLiteral("Wire"), QStringLiteral("Update"), 8);
    changed.replace(QStringLiteral("<title>Update 3</title>"),
                    QStringLiteral("<title>Story 3</title>"));
    parse(reader->session, changed);

    QCOMPARE(reader->tp.notices.size(), 1);
    QCOMPARE(reader->tp.notices.first().channel, QStringLiteral("WIRE"));
    QCOMPARE(reader->tp.notices.first().titles,
             (QStringList{"Update 1", "Update 2", "Update 4", "Update 5", "Update 6"}));

    reader->window.showMinimized();
    QTRY_VERIFY(reader->window.isMinimized());
    QVERIFY(reader->tp.activateNotice);
    reader->tp.activateNotice();
    QTRY_VERIFY(!reader->window.isMinimized());
    QVERIFY(reader->window.isVisible());
}

void TestPolling::pollOverTheNetworkRaisesTheAlert()
{
    makeForm(true);
    ScriptedServer server(30);
    QVERIFY(server.isListening());
    const auto response = [](const QString &document) {
        return QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n",
                                 document.toUtf8()};
    };
    const QString address = QStringLiteral("http://127.0.0.30/feed.xml");

    server.respond(response(numbered(QStringLiteral("Wire"), QStringLiteral("Story"), 3)));
    Ui(reader->window).addressBox->setText(address);
    reader->session.fetch();
    QTRY_COMPARE_WITH_TIMEOUT(Ui(reader->window).itemList->count(), 3, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(reader->tp.client->IsIdle(), 5000);
    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(Cycle::Watching));

    server.respond(response(numbered(QStringLiteral("Wire"), QStringLiteral("Update"), 3)));
    reader->session.setPollTicks(4);
    reader->session.pollTick();
    QTRY_COMPARE_WITH_TIMEOUT(nameOf(cycleOf(reader->window, reader->session)),
                              nameOf(Cycle::Alerted), 5000);
    QCOMPARE(reader->tp.beeps, 1);
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(server.requests.last().startsWith("GET " + address.toLatin1() + " HTTP/1.0\r\n"));
    QCOMPARE(Ui(reader->window).itemList->item(0)->text(), QStringLiteral("\u00BB\u00BBUpdate 1"));

    Ui(reader->window).itemList->setCurrentRow(0);
    reader->window.showSelectedItem();
    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(Cycle::Watching));
}

// A server error on a poll says nothing new: the list comes back as the last answer had it,
// where a fetch the user started says what happened.
void TestPolling::pollAnsweredWithAnErrorKeepsTheList()
{
    const QString feed = QStringLiteral("HTTP/1.0 200 OK\r\n\r\n<rss><channel><title>C</title>"
                                        "<item><title>One</title></item>"
                                        "<item><title>Two</title></item></channel></rss>");
    const QString error =
        QStringLiteral("HTTP/1.0 500 Internal Server Error\r\n\r\n<h1>Oops</h1>");
    reader->fetch(LongAddress);
    reader->client().open();
    reader->client().receive(feed);
    reader->client().peerClose();
    QCOMPARE(reader->entries(), QStringList({"...One", "...Two"}));

    reader->session.setPollTicks(4);
    reader->session.pollTick();
    reader->client().open();
    reader->client().receive(error);
    reader->client().peerClose();
    QCOMPARE(reader->entries(), QStringList({"...One", "...Two"}));
    QVERIFY(!Ui(reader->window).itemList->isHidden());

    Ui(reader->window).goButton->click();
    reader->client().open();
    reader->client().receive(error);
    reader->client().peerClose();
    QCOMPARE(reader->entries(), QStringList());
    QCOMPARE(Ui(reader->window).descriptionBox->toPlainText(),
             QStringLiteral("news.example answered 500 Internal Server Error for /feed.xml"
                            "\n\nOops"));
}

QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
