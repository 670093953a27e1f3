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
    // Run before and after every test function and data row, so counts, alerts and logged calls do
    // not carry over from one row to the next.
    void init();
    void cleanup();
    void tickSequence_data();
    void tickSequence();
    void pollAsksForTheCurrentAddress_data();
    void pollAsksForTheCurrentAddress();
    void pollThatCannotConnect_data();
    void pollThatCannotConnect();
    void clickPutsTheNextPollFiveTicksOff();
    void alertCycle_data();
    void alertCycle();
    void noticeNamesTheChannelAndTheChangedTitles();
    void pollOverTheNetworkRaisesTheAlert();
    void pollAnsweredWithAnErrorKeepsTheList();
    void pollKeepsWhatIsRead_data();
    void pollKeepsWhatIsRead();
    void holdIsForTheHostThatAsked();

private:
    // With the default the tests answer through a fake client. With true the reader uses real
    // connections, for the one test that runs against a ScriptedServer.
    void makeForm(bool realNetwork = false);
    // GO on an address, answered with a feed; the log starts afresh.
    void fetchedOnce(const QString &address);
    void tick(int times);
    // Whether a tick asked for a connection since the log was last cleared.
    bool connected() const;
    // Needs no reader, since it looks only at the file in the working directory.
    static QByteArray savedAddress();

    std::unique_ptr<TestReader> reader;
};

// Well over ten characters, so a poll is due on every fifth tick; tickSequence_data() shows the
// limit.
const QString LongAddress = QStringLiteral("http://news.example/feed.xml");
// Serves as the answer to both the first fetch and later polls. As its titles stay the same, a
// repeated answer brings nothing new.
const QString Channel = numbered(QStringLiteral("Channel"), QStringLiteral("Story"), 2);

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
    // Frees the old reader before the next one is built; assignment alone would do it the other
    // way round. This matters when a test calls makeForm() again after init() has already made a
    // reader.
    reader.reset();
    reader = std::make_unique<TestReader>(Settings{}, realNetwork);
    QVERIFY(reader->workDirReady());
}

void TestPolling::fetchedOnce(const QString &address)
{
    reader->fetch(address);
    // Makes sure that the fetch really asked for a connection before an answer is given to the
    // client.
    QVERIFY(connected());
    reader->client().answer(Feeds::answer(Channel));
    QVERIFY(reader->finished());
    // From here on connected() speaks only of what happens after the fetch, which in these tests
    // means the polls.
    reader->tp.log.calls.clear();
}

void TestPolling::tick(int times)
{
    for (int n = 0; n < times; ++n)
        reader->session.pollTick();
}

bool TestPolling::connected() const
{
    // The log can hold other calls too, so it is searched for the connect call by its name and the
    // blank behind it, whatever the host.
    for (const QString &call : reader->tp.log.calls) {
        if (call.startsWith(u"connectToHost "))
            return true;
    }
    return false;
}

QByteArray TestPolling::savedAddress()
{
    QFile file(QStringLiteral("RADirizur.ini"));
    // A file that cannot be opened gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestPolling::tickSequence_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QList<int>>("ticks"); // PollTicks after each tick
    QTest::addColumn<QList<int>>("polls"); // the ticks, counted from 1, that connect

    QTest::newRow("10 characters never poll")
        << QStringLiteral("http://a/b") << QList<int>{1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0}
        << QList<int>{};
    // One character more makes the address long enough: ticks 5 and 10 connect and set the count
    // back to 0.
    QTest::newRow("11 characters poll every fifth tick")
        << QStringLiteral("http://a/bc") << QList<int>{1, 2, 3, 4, 0, 1, 2, 3, 4, 0}
        << QList<int>{5, 10};
}

void TestPolling::tickSequence()
{
    QFETCH(QString, address);
    QFETCH(QList<int>, ticks);
    QFETCH(QList<int>, polls);

    fetchedOnce(address);

    QList<int> seen;
    QList<int> polled;
    // Counted from 1 to match the polls column. The loop variable hides the helper of the same
    // name, so the session is called directly.
    for (int tick = 1; tick <= ticks.size(); ++tick) {
        // Disabled before every tick, so that finding it enabled afterwards is the work of this
        // very tick.
        Ui(reader->window).suggestButton->setEnabled(false);
        reader->session.pollTick();
        seen << reader->session.pollTicks();
        // The suggestion button comes back on every tick, poll or not.
        QVERIFY(Ui(reader->window).suggestButton->isEnabled());
        if (connected()) {
            polled << tick;
            // A poll left open would make the next due tick skip its connection, and tick 10 would
            // be missing from the list.
            reader->client().answer(Feeds::answer(Channel));
        }
        reader->tp.log.calls.clear();
    }
    QCOMPARE(seen, ticks);
    QCOMPARE(polled, polls);
}

// A poll asks for the address the reader is on, not for what is typed in the box since.
void TestPolling::pollAsksForTheCurrentAddress_data()
{
    // The first row leaves goTo empty, so its poll must still ask for LongAddress.
    QTest::addColumn<QString>("goTo"); // a second address GO fetched; empty for none
    QTest::addColumn<QString>("host"); // what the poll asks for
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("typed without GO")
        << QString() << QStringLiteral("news.example") << QByteArray("/feed.xml");
    QTest::newRow("GO on another feed")
        << QStringLiteral("http://other.example/news.rss") << QStringLiteral("other.example")
        << QByteArray("/news.rss");
    // A host alone is its home page.
    QTest::newRow("GO on a host alone") << QStringLiteral("http://other.example")
                                        << QStringLiteral("other.example") << QByteArray("/");
}

void TestPolling::pollAsksForTheCurrentAddress()
{
    QFETCH(QString, goTo);
    QFETCH(QString, host);
    QFETCH(QByteArray, target);
    const QString typing = QStringLiteral("http://typing.example/draft.xml");

    fetchedOnce(LongAddress);
    if (!goTo.isEmpty())
        fetchedOnce(goTo);
    // Set after the fetches because GO takes its address from this box; the poll must not.
    Ui(reader->window).addressBox->setText(typing);
    const QByteArray saved = savedAddress();
    // An odd interval set on purpose: the 60000 milliseconds expected below can then only come
    // from the ticks, which put the timer back to one minute.
    PollTimer(reader->session)->setInterval(1234);
    tick(4);
    QVERIFY(!connected());

    // The fifth tick, the first on which a poll is due.
    reader->session.pollTick();

    // Only a connect: nothing saved, GO and the pointer untouched.
    QCOMPARE(reader->tp.log.calls, QStringList{QStringLiteral("connectToHost %1:80").arg(host)});
    QCOMPARE(savedAddress(), saved);
    // The poll's connection is under way at this point, yet the reader still counts as finished: a
    // poll does not take over GO's state as a user's fetch does.
    QVERIFY(reader->finished());
    QCOMPARE(reader->session.pollTicks(), 0);
    QCOMPARE(PollTimer(reader->session)->interval(), 60000);

    // The request is sent only once the connection is accepted, so sent is examined after this and
    // not before.
    reader->client().accept();
    QCOMPARE(reader->client().sent.size(), 1);
    // The request line carries only the path; the host travels in the Host header checked next.
    QVERIFY2(reader->client().sent.last().startsWith("GET " + target + " HTTP/1.1\r\n"),
             reader->client().sent.last().constData());
    QVERIFY(reader->client().sent.last().contains("\r\nHost: " + host.toLatin1() + "\r\n"));
    // What the user is typing stays as it is, and so does GO.
    QCOMPARE(Ui(reader->window).addressBox->text(), typing);
    QVERIFY(reader->finished());
}

void TestPolling::pollThatCannotConnect_data()
{
    QTest::addColumn<QString>("fetched"); // GO on it, unanswered; empty: only typed
    QTest::addColumn<int>("ticks");       // the count after the fifth tick

    // The fifth tick is due and sets the count to 0, but the unanswered fetch keeps it from
    // connecting.
    QTest::newRow("exchange still under way") << LongAddress << 0;
    // Completed to "http:///feed.xml", long enough to be due, and no host to ask.
    QTest::newRow("address with no host") << QStringLiteral("http://") << 0;
    // Typing sets no address: the reader is on none, too short to be due.
    QTest::newRow("nothing fetched yet") << QString() << 5;
}

void TestPolling::pollThatCannotConnect()
{
    QFETCH(QString, fetched);
    QFETCH(int, ticks);

    if (!fetched.isEmpty())
        reader->fetch(fetched);
    // The box holds a pollable address in every row, so a poll that wrongly read the box would
    // show up in the log.
    Ui(reader->window).addressBox->setText(LongAddress);
    reader->tp.log.calls.clear();
    tick(4);
    Ui(reader->window).suggestButton->setEnabled(false);

    reader->session.pollTick();

    // The poll is skipped this time; a due count starts afresh all the same.
    QVERIFY(reader->tp.log.calls.isEmpty());
    QCOMPARE(reader->session.pollTicks(), ticks);
    QVERIFY(Ui(reader->window).suggestButton->isEnabled());

    // Only the row with the exchange under way goes on: once it is answered, polling has to resume
    // by itself. The other rows have no host to ask.
    if (fetched != LongAddress)
        return;
    reader->client().answer(Feeds::answer(Channel));
    reader->tp.log.calls.clear();
    // The skipped poll left the count at 0, so it takes five full ticks to the next one.
    tick(5);
    QCOMPARE(reader->tp.log.calls, QStringList{QStringLiteral("connectToHost news.example:80")});
}

void TestPolling::clickPutsTheNextPollFiveTicksOff()
{
    fetchedOnce(LongAddress);
    tick(3);
    QCOMPARE(reader->session.pollTicks(), 3);

    // Nothing is selected here; acknowledging alone is enough to restart the count.
    reader->window.showSelectedItem();
    QCOMPARE(reader->session.pollTicks(), 0);

    // Without the restart the count would have gone on from 3, and the second of these ticks would
    // already have polled.
    tick(4);
    QVERIFY(reader->tp.log.calls.isEmpty());
    reader->session.pollTick();
    QCOMPARE(reader->tp.log.calls, QStringList{QStringLiteral("connectToHost news.example:80")});
}

void TestPolling::alertCycle_data()
{
    QTest::addColumn<Cycle>("from");
    QTest::addColumn<QString>("event");
    QTest::addColumn<Cycle>("to");
    QTest::addColumn<int>("beeps");

    // Three states with six events each; the state's name in front keeps the row names apart.
    for (const Cycle from : {Cycle::Watching, Cycle::Alerted, Cycle::Paused}) {
        const QByteArray name = nameOf(from).toLatin1() + ": ";
        // A feed without news leaves Watching alone but turns Alerted into Paused, and Paused
        // stays as it is. Only a click leads back to Watching.
        const Cycle quiet = from == Cycle::Watching ? Cycle::Watching : Cycle::Paused;
        // A changed title beeps once from every state, even when an alert is already showing.
        QTest::newRow(name + "changed title")
            << from << QStringLiteral("changed") << Cycle::Alerted << 1;
        QTest::newRow(name + "same titles") << from << QStringLiteral("same") << quiet << 0;
        QTest::newRow(name + "other channel") << from << QStringLiteral("other") << quiet << 0;
        // An answer without a usable channel changes nothing, so the state to end in is the one
        // started from.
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
    reader->parse(first);
    // The first document has nothing to be compared with, so none of its titles counts as new and
    // nothing beeps.
    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(Cycle::Watching));
    QCOMPARE(reader->tp.beeps, 0);
    // Has to come after the first parse, which could otherwise change the state again. The beep
    // count is not reset, so the number expected at the end covers the whole test.
    enterCycle(reader->window, reader->session, from);

    if (event == QLatin1String("changed")) {
        // Same channel, its title in other letters; the second title is new.
        QString changed = numbered(QStringLiteral("CHANNEL"), QStringLiteral("Story"), 3);
        changed.replace(QStringLiteral("<title>Story 2</title>"),
                        QStringLiteral("<title>Breaking</title>"));
        reader->parse(changed);
        // The changed title is listed behind two angle marks, where an entry that is not new has
        // three dots.
        QCOMPARE(Ui(reader->window).itemList->item(1)->text(),
                 QStringLiteral("\u00BB\u00BBBreaking"));
    } else if (event == QLatin1String("same")) {
        reader->parse(first);
    } else if (event == QLatin1String("other")) {
        // Another channel is another address; the same one retitled is compared all the same.
        reader->fetch(QStringLiteral("http://elsewhere.example/feed.xml"));
        reader->parse(numbered(QStringLiteral("Elsewhere"), QStringLiteral("Report"), 3));
    } else if (event == QLatin1String("not a feed")) {
        // Fetches the same address again, so that the error page arrives as the answer to a real
        // exchange and not through parse().
        reader->fetch(reader->session.address());
        reader->client().answer(
            Feeds::answer(QStringLiteral("<html>gone</html>"), "404 Not Found"));
    } else if (event == QLatin1String("no channel")) {
        reader->parse(QStringLiteral("<rss version=\"2.0\"></rss>"));
    } else if (event == QLatin1String("click")) {
        reader->window.showSelectedItem();
    } else {
        reader->session.pollTick();
    }

    // Compared by name, so that a failure prints the states in words.
    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(to));
    QCOMPARE(reader->tp.beeps, beeps);
    // The desktop hears of every alert, and of nothing else.
    QCOMPARE(reader->tp.notices.size(), beeps);
}

// The notice names the channel as the window shows it and the first five changed titles in
// the list's order; picking it brings the window back.
void TestPolling::noticeNamesTheChannelAndTheChangedTitles()
{
    reader->parse(numbered(QStringLiteral("Wire"), QStringLiteral("Story"), 8));
    QString changed = numbered(QStringLiteral("Wire"), QStringLiteral("Update"), 8);
    // Item 3 gets its old title back, which leaves seven changed ones: 1, 2 and 4 to 8. The notice
    // stops after five, at "Update 6".
    changed.replace(QStringLiteral("<title>Update 3</title>"),
                    QStringLiteral("<title>Story 3</title>"));
    reader->parse(changed);

    QCOMPARE(reader->tp.notices.size(), 1);
    QCOMPARE(reader->tp.notices.first().channel, QStringLiteral("WIRE"));
    QCOMPARE(reader->tp.notices.first().titles,
             (QStringList{"Update 1", "Update 2", "Update 4", "Update 5", "Update 6"}));

    reader->window.showMinimized();
    // The window system minimizes and restores in its own time, so both states are waited for and
    // not checked at once.
    QTRY_VERIFY(reader->window.isMinimized());
    // Checked first because the next line calls it.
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
        // Head and document are separate pieces. No length is announced, so under HTTP the end of
        // the connection marks the end of the document.
        return QList<QByteArray>{"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\n\r\n",
                                 document.toUtf8()};
    };
    const QString address = QStringLiteral("http://127.0.0.30/feed.xml");

    // The server needs its answer before the fetch begins; the same holds for the second answer
    // and the ticks below.
    server.respond(response(numbered(QStringLiteral("Wire"), QStringLiteral("Story"), 3)));
    Ui(reader->window).addressBox->setText(address);
    reader->session.fetch();
    // Waits for up to five seconds with the event loop running, since the answer now arrives over
    // a socket.
    QTRY_COMPARE_WITH_TIMEOUT(Ui(reader->window).itemList->count(), 3, 5000);
    QVERIFY(reader->finished());
    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(Cycle::Watching));

    server.respond(response(numbered(QStringLiteral("Wire"), QStringLiteral("Update"), 3)));
    tick(5);
    QTRY_COMPARE_WITH_TIMEOUT(nameOf(cycleOf(reader->window, reader->session)),
                              nameOf(Cycle::Alerted), 5000);
    QCOMPARE(reader->tp.beeps, 1);
    // One request for the fetch and one for the poll; the first four ticks sent nothing.
    QCOMPARE(server.requests.size(), 2);
    QVERIFY(server.requests.last().startsWith("GET /feed.xml HTTP/1.1\r\n"));
    QVERIFY(server.requests.last().contains("\r\nHost: 127.0.0.30\r\n"));
    QCOMPARE(Ui(reader->window).itemList->item(0)->text(), QStringLiteral("\u00BB\u00BBUpdate 1"));

    Ui(reader->window).itemList->setCurrentRow(0);
    reader->window.showSelectedItem();
    QCOMPARE(nameOf(cycleOf(reader->window, reader->session)), nameOf(Cycle::Watching));
}

// A server error on a poll says nothing new: the list comes back as the last answer had it,
// where a fetch the user started says what happened.
void TestPolling::pollAnsweredWithAnErrorKeepsTheList()
{
    const QByteArray feed = "HTTP/1.0 200 OK\r\n\r\n<rss><channel><title>C</title>"
                            "<item><title>One</title></item>"
                            "<item><title>Two</title></item></channel></rss>";
    const QByteArray error = "HTTP/1.0 500 Internal Server Error\r\n\r\n<h1>Oops</h1>";
    reader->fetch(LongAddress);
    reader->client().answer(feed);
    QCOMPARE(reader->entries(), QStringList({"...One", "...Two"}));

    tick(5);
    // Shows that the fifth tick did start a poll. Otherwise the unchanged list below would prove
    // nothing.
    QVERIFY(reader->client().open);
    reader->client().answer(error);
    QCOMPARE(reader->entries(), QStringList({"...One", "...Two"}));
    QVERIFY(!Ui(reader->window).itemList->isHidden());

    // The same address and the same error as before, this time asked for by the user: the list is
    // emptied and the description names host, status and path, followed by the page's text without
    // its tags.
    Ui(reader->window).goButton->click();
    reader->client().answer(error);
    QCOMPARE(reader->entries(), QStringList());
    QCOMPARE(Ui(reader->window).descriptionBox->toPlainText(),
             QStringLiteral("news.example answered 500 Internal Server Error for /feed.xml"
                            "\n\nOops"));
}

void TestPolling::pollKeepsWhatIsRead_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("entries");

    const QByteArray head = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n\r\n";
    const QByteArray channel = "<rss><channel><title>C</title>";
    const QByteArray items = "<item><title>One</title><description>First</description></item>"
                             "<item><title>Two</title><description>Second</description></item>";
    QTest::newRow("the same items") << head + channel + items + "</channel></rss>"
                                    << QStringList{"...One", "...Two"};
    // This answer has no body at all, so the entries can only be the ones kept from the first
    // answer.
    QTest::newRow("not modified") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n")
                                  << QStringList{"...One", "...Two"};
    // "One" moves from row 0 to row 1 and still keeps its three dots: titles are not compared row
    // by row.
    QTest::newRow("a new item on top")
        << head + channel + "<item><title>Zero</title></item>" + items + "</channel></rss>"
        << QStringList{"\u00BB\u00BBZero", "...One", "...Two"};
}

// A poll changes nothing that is being read: the selected entry and the description stay,
// and a new item comes in above them.
void TestPolling::pollKeepsWhatIsRead()
{
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, entries);
    reader->fetch(LongAddress);
    reader->client().answer("HTTP/1.1 200 OK\r\nETag: \"v1\"\r\n\r\n<rss><channel><title>C</title>"
                            "<item><title>One</title><description>First</description></item>"
                            "<item><title>Two</title><description>Second</description></item>"
                            "</channel></rss>");
    // The row is selected and its item shown in two separate steps, so that the poll finds both a
    // selection and a text to preserve.
    Ui(reader->window).itemList->setCurrentRow(1);
    reader->session.showItem(1);
    const QString read = Ui(reader->window).descriptionBox->toPlainText();
    // Guards the comparison at the end, which two empty texts would also pass.
    QVERIFY(read.contains(QStringLiteral("Second")));

    tick(5);
    QVERIFY(reader->client().open);
    reader->client().answer(answer);
    QCOMPARE(reader->entries(), entries);
    // Compared by text because the row may change: with "Zero" on top, the selected entry has
    // moved from row 1 to row 2.
    QCOMPARE(Ui(reader->window).itemList->currentItem()->text(), QStringLiteral("...Two"));
    QCOMPARE(Ui(reader->window).descriptionBox->toPlainText(), read);
}

// A host that asks to wait holds its own polls only.
void TestPolling::holdIsForTheHostThatAsked()
{
    const QByteArray feed = "HTTP/1.0 200 OK\r\n\r\n<rss><channel><title>C</title>"
                            "<item><title>One</title></item></channel></rss>";
    reader->fetch(QStringLiteral("http://busy.example/feed.xml"));
    // The 86400 seconds are the 24 hours that the description announces.
    reader->client().answer("HTTP/1.1 503 Service Unavailable\r\nRetry-After: 86400\r\n\r\n");
    QCOMPARE(Ui(reader->window).descriptionBox->toPlainText(),
             QStringLiteral("busy.example asks to wait 24 hours (503)"));
    // Five ticks would normally bring a poll, but this host is still on hold, so no connection is
    // opened.
    tick(5);
    QVERIFY(!reader->client().open);

    reader->fetch(QStringLiteral("http://calm.example/feed.xml"));
    reader->client().answer(feed);
    // Kept only for its address, to tell the client that served the fetch from the one the poll
    // uses; it is not read through.
    const FakeClient *fetched = &reader->client();
    tick(5);
    QVERIFY(&reader->client() != fetched);
    // The hold on busy.example is still running, yet the poll for the other host goes out on its
    // usual fifth tick.
    QCOMPARE(reader->client().remoteHost, QStringLiteral("calm.example"));
    QVERIFY(reader->client().open);
}

// Supplies main() and runs the slots. The moc output follows because the class is declared in this
// source file.
QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
