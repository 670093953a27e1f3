// SPDX-License-Identifier: GPL-3.0-or-later
// The background fetches of followed feeds, driven through stand-in clients on a clock the
// test moves: the bounds on connections, conditional requests, back-off, moves, time-outs and
// the spread of a start.
#include "session/feedpoller.h"
#include "testplatform.h"

#include <QtTest>

namespace {

// A fixed time in UTC keeps the expected dues independent of the real clock and of the machine's
// time zone.
const QDateTime Start(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);
// Bounds a wait in real time, needed only where a real timer must fire; the other tests go by the
// clock they set.
constexpr int WaitMs = 5000;

// Has no <ttl>, so the waits the tests measure come from the headers or from the default.
const QByteArray Feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
                        "<title>Harbour news</title><link>http://harbour.example/</link>"
                        "<item><title>Ferry times</title></item></channel></rss>";

// Builds a complete answer with the right length. Each line passed in must bring its own line end,
// since Content-Length follows at once.
QByteArray response(int status, const QByteArray &lines = {}, const QByteArray &body = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Reason\r\n" + lines +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// By default the feed is due an hour after Start, so adding it starts nothing and the test chooses
// the moment. An invalid date means that it was never fetched and is due now.
PolledFeed feed(qint64 id, const QString &address, const QDateTime &due = Start.addSecs(3600))
{
    PolledFeed f;
    f.id = id;
    f.address = address;
    f.due = due;
    return f;
}

// The stand-in connections still open, in the order they were made.
QList<FakeClient *> openClients(const TestPlatform &platform)
{
    // A client that was deleted leaves a null QPointer behind, which the cast passes on as null
    // and the check skips. The list is a snapshot and is out of date after the next answer.
    QList<FakeClient *> open;
    for (const QPointer<TcpClient> &client : platform.clients) {
        auto *fake = qobject_cast<FakeClient *>(client.data());
        if (fake && fake->open)
            open << fake;
    }
    return open;
}

// A poller on the stand-in platform, on a clock the test moves.
struct Rig
{
    // Clock, seed and listener are in place before the first feed is added, because adding feeds
    // can already start a fetch.
    Rig()
    {
        poller = std::make_unique<FeedPoller>(settings, platform.platform());
        // Reads the member on each call, so assigning to now moves the time. That alone starts
        // nothing; a test calls pollDue() afterwards. As the lambda holds this, a Rig must stay
        // where it was made.
        poller->setClock([this] { return now; });
        // A fixed seed makes every run draw the same waits, though the tests accept the whole
        // range.
        poller->setSeed(5);
        QObject::connect(poller.get(), &FeedPoller::polled, poller.get(),
                         [this](const PollResult &result) { results << result; });
    }

    TestPlatform platform;
    Settings settings;
    QDateTime now = Start;
    // Declared after the platform, the settings and the clock, so it is destroyed before the
    // things it was given.
    std::unique_ptr<FeedPoller> poller;
    QList<PollResult> results;
};

// Counts from Start and not from the present, so it fits only results that came in before the test
// moved the clock.
qint64 secondsToDue(const PollResult &result)
{
    return Start.secsTo(result.nextDue);
}

} // namespace

class TestFeedPoller : public QObject
{
    Q_OBJECT

private slots:
    void onePerHostAndSixAtOnce();
    void conditionalOnceValidatorsAreKnown_data();
    void conditionalOnceValidatorsAreKnown();
    void failureBacksOff();
    void moves_data();
    void moves();
    void goneIsNotPolledAgain();
    void deadlineFromSettings();
    void startIsSpreadFetchAllIsNot();
    void ttlMovesTheDue();
    void removedFeedFreesItsHost();
    void pauseHoldsNewFetches();
};

void TestFeedPoller::onePerHostAndSixAtOnce()
{
    Rig rig;
    // Five feeds on each of two hosts, and one on each of ten more.
    QList<PolledFeed> feeds;
    // The ids 0 to 4, 10 to 14 and 20 to 29 do not overlap, which lets the count of distinct ids
    // below show that each of the 20 feeds reported.
    for (int i = 0; i < 5; ++i) {
        feeds << feed(i, QStringLiteral("http://busy.example/feed%1.xml").arg(i));
        feeds << feed(10 + i, QStringLiteral("http://other.example/feed%1.xml").arg(i));
    }
    for (int i = 0; i < 10; ++i)
        feeds << feed(20 + i, QStringLiteral("http://host%1.example/rss").arg(i));
    rig.poller->addFeeds(feeds);
    QCOMPARE(rig.poller->inFlight(), 0);

    rig.poller->fetchAllNow();
    // Answer the oldest open connection, one at a time, until all have answered.
    for (int step = 0; step < 100 && !openClients(rig.platform).isEmpty(); ++step) {
        // Read anew in each step, as an answer closes one connection and lets a waiting feed open
        // the next. Twenty feeds need twenty steps; the bound of 100 only keeps a faulty poller
        // from looping for ever.
        const QList<FakeClient *> open = openClients(rig.platform);
        QVERIFY(open.size() <= 6);
        QSet<QString> hosts;
        for (const FakeClient *client : open)
            hosts << client->remoteHost;
        // As many different hosts as connections means that no host has two.
        QCOMPARE(hosts.size(), open.size());
        QCOMPARE(rig.poller->inFlight(), int(open.size()));
        // Twelve hosts are waiting at the start, so all six places must be filled and not merely
        // not exceeded.
        if (step == 0)
            QCOMPARE(open.size(), 6);
        open.first()->answer(response(200, {}, Feed));
    }

    QCOMPARE(rig.results.size(), feeds.size());
    QSet<qint64> ids;
    for (const PollResult &result : std::as_const(rig.results)) {
        ids << result.feedId;
        QVERIFY(result.answer);
        QVERIFY(!result.failure);
        QCOMPARE(result.answer->status.code, 200);
        // Without a hint from the server the wait is 1800 seconds plus less than a tenth, so below
        // 1980.
        QVERIFY(secondsToDue(result) >= 1800 && secondsToDue(result) < 1980);
    }
    QCOMPARE(ids.size(), feeds.size());
    // One connection for each feed: nothing was retried or fetched twice.
    QCOMPARE(rig.platform.clients.size(), feeds.size());
}

void TestFeedPoller::conditionalOnceValidatorsAreKnown_data()
{
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QByteArray>("lastModified");

    QTest::newRow("ETag") << QByteArray("\"v1\"") << QByteArray();
    QTest::newRow("Last-Modified") << QByteArray() << QByteArray("Tue, 05 Mar 2024 10:00:00 GMT");
    QTest::newRow("both") << QByteArray("W/\"v1\"") << QByteArray("Tue, 05 Mar 2024 10:00:00 GMT");
    QTest::newRow("none yet") << QByteArray() << QByteArray();
}

void TestFeedPoller::conditionalOnceValidatorsAreKnown()
{
    QFETCH(QByteArray, etag);
    QFETCH(QByteArray, lastModified);

    Rig rig;
    PolledFeed given = feed(1, QStringLiteral("http://harbour.example/feed.xml"));
    // Given in the order ETag, Last-Modified.
    given.validators = {etag, lastModified};
    rig.poller->addFeeds({given});
    rig.poller->fetchAllNow();
    // The request is written only once the connection stands, so the log is empty before this.
    rig.platform.fake()->accept();
    QCOMPARE(rig.platform.log.requests.size(), 1);
    const QByteArray request = rig.platform.log.requests.last();
    // The comparison works in both directions: a known validator must be sent, and for an unknown
    // one not even an empty header may appear.
    QCOMPARE(request.contains("If-None-Match: " + etag + "\r\n"), !etag.isEmpty());
    QCOMPARE(request.contains("If-Modified-Since: " + lastModified + "\r\n"),
             !lastModified.isEmpty());
    QCOMPARE(request.contains("If-"), !given.validators.isEmpty());

    // A full answer brings its validators, which the next fetch sends.
    rig.platform.fake()->answer(
        response(200, "ETag: \"v2\"\r\nCache-Control: max-age=3600\r\n", Feed));
    QCOMPARE(rig.results.size(), 1);
    QCOMPARE(rig.results[0].answer->body, Feed);
    // max-age=3600 replaces the default of 1800 seconds; with up to a tenth added the wait stays
    // below 3960.
    QVERIFY(secondsToDue(rig.results[0]) >= 3600 && secondsToDue(rig.results[0]) < 3960);
    // Later than the latest possible due, 3960 seconds, so the feed is due whatever was added to
    // its wait.
    rig.now = Start.addSecs(4000);
    rig.poller->pollDue();
    rig.platform.fake()->accept();
    QCOMPARE(rig.platform.log.requests.size(), 2);
    QVERIFY(rig.platform.log.requests.last().contains("If-None-Match: \"v2\"\r\n"));

    // A 304 is a success: the feed is as it was, and it keeps the pace the full answer set.
    rig.platform.fake()->answer(response(304));
    QCOMPARE(rig.results.size(), 2);
    const PollResult &same = rig.results[1];
    QVERIFY(same.answer && same.answer->notModified);
    QCOMPARE(same.pace.failures, 0);
    // The 304 carried no Cache-Control, so the 3600 can only have been kept from the full answer.
    QCOMPARE(same.pace.freshSeconds, std::optional<qint64>(3600));
    // Measured from the moved clock; secondsToDue would count from Start and be 4000 seconds too
    // long.
    const qint64 wait = rig.now.secsTo(same.nextDue);
    QVERIFY2(wait >= 3600 && wait < 3960, qPrintable(QString::number(wait)));
}

void TestFeedPoller::failureBacksOff()
{
    Rig rig;
    rig.poller->addFeeds({feed(1, QStringLiteral("http://harbour.example/feed.xml"))});
    // The wait doubles with each failure in a row, from one hour to two to four.
    const qint64 expected[] = {3600, 7200, 14400};
    for (int i = 0; i < 3; ++i) {
        // Fetches at once in spite of the back-off, so the clock can stand still through all three
        // rounds.
        rig.poller->fetchAllNow();
        if (i == 1)
            rig.platform.fake()->answer(response(500, {}, "busy"));
        else
            rig.platform.fake()->fail(ConnectionFailure::Kind::Refused, QStringLiteral("refused"));
        QCOMPARE(rig.results.size(), i + 1);
        const PollResult &result = rig.results.last();
        // The second round is an answer with status 500. It reports no connection failure, yet it
        // counts towards the back-off like the other two.
        QCOMPARE(bool(result.failure), i != 1);
        QCOMPARE(result.pace.failures, i + 1);
        const qint64 wait = rig.now.secsTo(result.nextDue);
        // Less than a tenth may be added here as well: below 3960, 7920 and 15840 seconds.
        QVERIFY2(wait >= expected[i] && wait < expected[i] * 11 / 10,
                 qPrintable(QString::number(wait)));
        QCOMPARE(rig.poller->due(1), std::optional<QDateTime>(result.nextDue));
    }
    // Due again once its time has come, and a success ends the back-off.
    rig.now = rig.results.last().nextDue;
    // The clock stands exactly at the due, so a feed counts as due from that very second.
    rig.poller->pollDue();
    QCOMPARE(rig.poller->inFlight(), 1);
    rig.platform.fake()->answer(response(200, {}, Feed));
    QCOMPARE(rig.results.last().pace.failures, 0);
    QVERIFY(rig.now.secsTo(rig.results.last().nextDue) < 1980);
}

void TestFeedPoller::moves_data()
{
    QTest::addColumn<QList<QByteArray>>("answers"); // one per connection, in order
    QTest::addColumn<QString>("movedTo");           // empty for none

    const auto move = [](int status, const char *to) {
        return response(status, QByteArray("Location: ") + to + "\r\n");
    };
    const QByteArray ok = response(200, {}, Feed);
    QTest::newRow("301") << QList<QByteArray>{move(301, "http://new.example/feed.xml"), ok}
                         << QStringLiteral("http://new.example/feed.xml");
    QTest::newRow("308") << QList<QByteArray>{move(308, "/rss"), ok}
                         << QStringLiteral("http://harbour.example/rss");
    // A 302 or 307 is followed for this one fetch only; the feed keeps its address.
    QTest::newRow("302") << QList<QByteArray>{move(302, "http://new.example/feed.xml"), ok}
                         << QString();
    QTest::newRow("307") << QList<QByteArray>{move(307, "http://new.example/feed.xml"), ok}
                         << QString();
    // Only the permanent step counts. The temporary one after it is followed, but the address
    // behind it is not taken over.
    QTest::newRow("301 then 302") << QList<QByteArray>{move(301, "http://new.example/feed.xml"),
                                                       move(302, "http://cdn.example/x.xml"), ok}
                                  << QStringLiteral("http://new.example/feed.xml");
    // The new address did not deliver a feed, so the old one is kept despite the 301.
    QTest::newRow("301 to a feed that fails")
        << QList<QByteArray>{move(301, "http://new.example/feed.xml"), response(404)} << QString();
}

void TestFeedPoller::moves()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QString, movedTo);

    Rig rig;
    rig.poller->addFeeds({feed(1, QStringLiteral("http://harbour.example/feed.xml"))});
    rig.poller->fetchAllNow();
    for (const QByteArray &answer : answers) {
        // Every redirect leads to a new connection, and fake() gives the latest one. It must be
        // open, or the answer would go to a fetch that has ended.
        QVERIFY(rig.platform.fake() && rig.platform.fake()->open);
        rig.platform.fake()->answer(answer);
    }
    QCOMPARE(rig.results.size(), 1);
    const PollResult &result = rig.results[0];
    QCOMPARE(result.movedTo ? result.movedTo->absolute() : QString(), movedTo);

    // The next fetch asks where the feed lives now.
    rig.poller->fetchAllNow();
    // Shows that the poller itself took over the new address, not just reported it. Rows without a
    // move expect the old host again.
    const QString asked =
        QStringLiteral("connectToHost %1:80")
            .arg(FeedAddress::read(movedTo.isEmpty() ? QStringLiteral("harbour.example") : movedTo)
                     .host());
    QCOMPARE(rig.platform.log.calls.filter(QStringLiteral("connectToHost")).last(), asked);
}

void TestFeedPoller::goneIsNotPolledAgain()
{
    Rig rig;
    // Both feeds share a host, so the second is fetched only after the first has its 410.
    rig.poller->addFeeds({feed(1, QStringLiteral("http://harbour.example/old.xml")),
                          feed(2, QStringLiteral("http://harbour.example/new.xml"))});
    rig.poller->fetchAllNow();
    rig.platform.fake()->answer(response(410));
    QCOMPARE(rig.results.size(), 1);
    QVERIFY(rig.results[0].gone);
    // An invalid date stands for no further fetch, and due() has nothing to give for such a feed.
    QVERIFY(!rig.results[0].nextDue.isValid());
    QCOMPARE(rig.poller->due(1), std::nullopt);
    rig.platform.fake()->answer(response(200, {}, Feed));

    const qsizetype made = rig.platform.clients.size();
    rig.poller->fetchAllNow();
    // Even a request to fetch everything opens one connection here, not two.
    QCOMPARE(rig.platform.clients.size(), made + 1);
    QVERIFY(rig.platform.log.requests.last().startsWith("GET /new.xml "));
}

void TestFeedPoller::deadlineFromSettings()
{
    Rig rig;
    rig.settings.wholeTimeoutMs = 200;
    // Built again because the time limit has to be in the settings when the poller is made. The
    // listener of the Rig was tied to the old poller, so a spy takes its place, and the clock is
    // set once more.
    rig.poller = std::make_unique<FeedPoller>(rig.settings, rig.platform.platform());
    rig.poller->setClock([&rig] { return rig.now; });
    QSignalSpy polled(rig.poller.get(), &FeedPoller::polled);
    rig.poller->addFeeds({feed(1, QStringLiteral("http://slow.example/feed.xml"))});
    rig.poller->fetchAllNow();
    // The server takes the connection and never answers.
    rig.platform.fake()->accept();
    // The limit runs on a real timer that the test's clock does not move, so this really waits,
    // about 200 ms.
    QTRY_COMPARE_WITH_TIMEOUT(polled.size(), 1, WaitMs);
    const auto result = polled.first().first().value<PollResult>();
    QVERIFY(result.failure);
    QCOMPARE(result.failure->kind, FetchFailure::Kind::TimedOut);
    QCOMPARE(result.pace.failures, 1);
    // The client may be deleted by now or still exist in a closed state; either will do.
    QVERIFY(!rig.platform.fake() || !rig.platform.fake()->open);
    // Longer than the limit of 200 ms, so a second report for the same fetch would have arrived by
    // then.
    QTest::qWait(300);
    QCOMPARE(polled.size(), 1);
}

void TestFeedPoller::startIsSpreadFetchAllIsNot()
{
    Rig rig;
    // Due feeds given out of order are spread by due, then id; one not yet due keeps its due.
    QList<PolledFeed> feeds;
    // No due at all sorts before any date, so these five come first, ordered by id as 1, 3, 5, 7
    // and 9. Feed 4, overdue by ten minutes, follows them.
    for (const int id : {7, 3, 9, 1, 5})
        feeds << feed(id, QStringLiteral("http://h%1.example/feed.xml").arg(id), QDateTime());
    feeds << feed(4, QStringLiteral("http://h4.example/feed.xml"), Start.addSecs(-600));
    feeds << feed(8, QStringLiteral("http://h8.example/feed.xml"), Start.addSecs(120));
    rig.poller->addFeeds(feeds);

    // The first is fetched at once, the rest wait their turn.
    QCOMPARE(rig.poller->inFlight(), 1);
    QCOMPARE(rig.platform.fake()->remoteHost, QStringLiteral("h1.example"));
    // A feed that is being fetched has no due until its answer is in.
    QCOMPARE(rig.poller->due(1), std::nullopt);
    // The turns are a minute apart: 3 after 60 seconds, 5 after 120, 7 after 180, 9 after 240 and
    // 4 after 300.
    const qint64 order[] = {3, 5, 7, 9, 4};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(rig.poller->due(order[i]), std::optional(Start.addSecs(qint64(60) * (i + 1))));
    QCOMPARE(rig.poller->due(8), std::optional(Start.addSecs(120)));

    // Time passes: what is due starts, the rest still waits.
    rig.now = Start.addSecs(125);
    // At 125 seconds the turns of 3 and 5 have come, and so has the due of 8 at 120. Feed 1 still
    // has no answer and keeps its connection.
    rig.poller->pollDue();
    QCOMPARE(rig.poller->inFlight(), 4); // 1, 3, 5 and 8

    rig.poller->fetchAllNow();
    QCOMPARE(rig.poller->inFlight(), FeedPoller::MostInFlight);
    // All seven feeds want to run and six may, so one of these three is left. It must be due now
    // and no longer at its turn in the spread.
    for (const qint64 id : {7, 9, 4}) {
        const std::optional<QDateTime> due = rig.poller->due(id);
        QVERIFY(!due || *due == rig.now);
    }
}

void TestFeedPoller::ttlMovesTheDue()
{
    Rig rig;
    rig.poller->addFeeds({feed(1, QStringLiteral("http://harbour.example/feed.xml"))});
    rig.poller->fetchAllNow();
    rig.platform.fake()->answer(response(200, {}, Feed));
    QCOMPARE(rig.results.size(), 1);
    QVERIFY(secondsToDue(rig.results[0]) < 1980);

    // The caller parsed the answer and found <ttl>180</ttl>.
    rig.poller->setTtl(1, 180);
    const qint64 wait = Start.secsTo(*rig.poller->due(1));
    QVERIFY2(wait >= 10800 && wait < 11880, qPrintable(QString::number(wait)));

    // After a failure the back-off stands.
    rig.poller->fetchAllNow();
    rig.platform.fake()->fail();
    const QDateTime backedOff = rig.results.last().nextDue;
    // The feed is waiting out a failure, so even a new value must leave its due exactly where it
    // was.
    rig.poller->setTtl(1, 60);
    QCOMPARE(rig.poller->due(1), std::optional(backedOff));
}

void TestFeedPoller::removedFeedFreesItsHost()
{
    Rig rig;
    rig.poller->addFeeds({feed(1, QStringLiteral("http://harbour.example/a.xml")),
                          feed(2, QStringLiteral("http://harbour.example/b.xml"))});
    rig.poller->fetchAllNow();
    QCOMPARE(rig.poller->inFlight(), 1);
    // Remembered to tell the aborted client from the one that the second feed opens on the same
    // host.
    FakeClient *first = rig.platform.fake();
    // Removes a feed in the middle of its fetch. That must free the host for the waiting feed at
    // once and must not report a result, so only feed 2 appears below.
    rig.poller->removeFeed(1);
    QVERIFY(first->aborted);
    QCOMPARE(rig.poller->inFlight(), 1);
    QCOMPARE(rig.platform.fake()->remoteHost, QStringLiteral("harbour.example"));
    QVERIFY(rig.platform.fake() != first);
    rig.platform.fake()->answer(response(200, {}, Feed));
    QCOMPARE(rig.results.size(), 1);
    QCOMPARE(rig.results[0].feedId, 2);
    QCOMPARE(rig.poller->followed(), 1);
}

void TestFeedPoller::pauseHoldsNewFetches()
{
    Rig rig;
    QList<PolledFeed> feeds;
    for (int id = 1; id <= 4; ++id)
        feeds << feed(id, QStringLiteral("http://h%1.example/feed.xml").arg(id));
    rig.poller->addFeeds(feeds);
    rig.poller->pause();
    // The request is not lost while paused: the feeds would otherwise be due only an hour after
    // Start, but they are fetched after resume().
    rig.poller->fetchAllNow();
    QCOMPARE(rig.poller->inFlight(), 0);

    // Back online: what came due meanwhile is spread as at a start.
    rig.now = Start.addSecs(60);
    rig.poller->resume();
    QCOMPARE(rig.poller->inFlight(), 1);
    // The last of the four waits 300 seconds, just as the last of the six did in
    // startIsSpreadFetchAllIsNot. The spread therefore depends on the number of feeds; fixed steps
    // of 60 seconds would give 180 here.
    QCOMPARE(rig.poller->due(4), std::optional(rig.now.addSecs(300)));
}

QTEST_GUILESS_MAIN(TestFeedPoller)
#include "tst_feedpoller.moc"
