// SPDX-License-Identifier: GPL-3.0-or-later
// When a followed feed is fetched next: the answer's freshness, the ttl, Retry-After, back-off,
// jitter and the spread of a start.
#include "session/pollschedule.h"

#include <QtTest>

namespace {

// Checks how PollSchedule turns an answer, a failure or a start into due times, all measured from
// one fixed instant so that exact seconds can be compared. A data row is built into an answer head
// and a FeedPace, passed to the schedule, and the returned verdict is compared with the row. The
// pace carries the state between calls: what one verdict returns is what the next call takes in.
// Exact cases switch jitter off; the jitter case keeps the default rules and fixes the seeds
// instead. The spread cases need neither and look only at the gaps between the dues.
const QDateTime Now(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC);

// An answer of that status with these header lines (each ending in CR LF).
Answer answerWith(int status, const QByteArray &lines)
{
    // The last CR LF is the empty line that ends the head, so the header lines passed in must be
    // empty or already end in CR LF. The result of ReadStatusLine is dereferenced unchecked: the
    // head must start with a status line it can read.
    Answer answer;
    answer.head = "HTTP/1.1 " + QByteArray::number(status) + " Reason\r\n" + lines + "\r\n";
    answer.status = *ReadStatusLine(answer.head);
    return answer;
}

QByteArray httpDate(const QDateTime &when)
{
    // The C locale keeps day and month names English on every machine, and GMT is literal text, so
    // the time has to be turned to UTC first. Now comes out as "Tue, 05 Mar 2024 12:00:00 GMT".
    return QLocale::c()
        .toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toLatin1();
}

PollRules withoutJitter()
{
    // With a share of zero the random generator has no effect on a due, so the tests can ask for
    // equality instead of a range.
    PollRules rules;
    rules.jitterShare = 0;
    return rules;
}

} // namespace

class TestPollSchedule : public QObject
{
    Q_OBJECT

private slots:
    void afterAnswer_data();
    void afterAnswer();
    void backoff_data();
    void backoff();
    void jitterStaysWithinItsShare();
    void spread_data();
    void spread();
};

void TestPollSchedule::afterAnswer_data()
{
    // Each row must fill the columns in this order and with exactly these types, which is why the
    // seconds are wrapped in qint64: QFETCH looks a column up by name and insists on its type.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<bool>("notModified");
    QTest::addColumn<int>("ttl");            // minutes, 0 for none
    QTest::addColumn<qint64>("freshBefore"); // seconds, -1 for none
    QTest::addColumn<int>("failuresBefore");
    QTest::addColumn<qint64>("seconds"); // until the next fetch, -1 for gone
    QTest::addColumn<int>("failures");

    const QByteArray date = "Date: " + httpDate(Now.addSecs(-3600)) + "\r\n";
    QTest::newRow("default") << 200 << QByteArray() << false << 0 << qint64(-1) << 0 << qint64(1800)
                             << 0;
    // Freshness counts only when it is longer than the default 1800 seconds: 7200 is taken as it
    // stands, while the 60 of the next row is raised to 1800.
    QTest::newRow("max-age longer") << 200 << QByteArray("Cache-Control: public, max-age=7200\r\n")
                                    << false << 0 << qint64(-1) << 0 << qint64(7200) << 0;
    QTest::newRow("max-age below the floor") << 200 << QByteArray("Cache-Control: max-age=60\r\n")
                                             << false << 0 << qint64(-1) << 0 << qint64(1800) << 0;
    QTest::newRow("max-age quoted") << 200 << QByteArray("Cache-Control: max-age=\"3600\"\r\n")
                                    << false << 0 << qint64(-1) << 0 << qint64(3600) << 0;
    QTest::newRow("s-maxage is a shared cache's")
        << 200 << QByteArray("Cache-Control: s-maxage=7200\r\n") << false << 0 << qint64(-1) << 0
        << qint64(1800) << 0;
    // The answer has already spent 3600 of its 10800 seconds in a cache, which leaves 7200.
    QTest::newRow("max-age less its Age")
        << 200 << QByteArray("Cache-Control: max-age=10800\r\nAge: 3600\r\n") << false << 0
        << qint64(-1) << 0 << qint64(7200) << 0;
    QTest::newRow("max-age over Expires")
        << 200 << "Cache-Control: max-age=3600\r\nExpires: " + httpDate(Now.addDays(1)) + "\r\n"
        << false << 0 << qint64(-1) << 0 << qint64(3600) << 0;
    // The server's clock is an hour behind: Expires less Date is what it meant.
    QTest::newRow("Expires less Date")
        << 200 << date + "Expires: " + httpDate(Now.addSecs(7200)) + "\r\n"
        << false << 0 << qint64(-1) << 0 << qint64(10800) << 0;
    // With no Date to subtract, Expires is measured against the local Now, which gives 7200 rather
    // than the 10800 of the row above.
    QTest::newRow("Expires without Date")
        << 200 << "Expires: " + httpDate(Now.addSecs(7200)) + "\r\n"
        << false << 0 << qint64(-1) << 0 << qint64(7200) << 0;
    QTest::newRow("Expires that is no date") << 200 << QByteArray("Expires: 0\r\n") << false << 0
                                             << qint64(-1) << 0 << qint64(1800) << 0;
    QTest::newRow("ttl longer") << 200 << QByteArray() << false << 120 << qint64(-1) << 0
                                << qint64(7200) << 0;
    QTest::newRow("ttl shorter") << 200 << QByteArray() << false << 5 << qint64(-1) << 0
                                 << qint64(1800) << 0;
    // 604800 seconds are cut to the ceiling of 86400.
    QTest::newRow("a week gets a day") << 200 << QByteArray("Cache-Control: max-age=604800\r\n")
                                       << false << 0 << qint64(-1) << 0 << qint64(86400) << 0;
    // Two earlier failures go in and none come out: a 304 counts as a success and ends the
    // back-off too.
    QTest::newRow("304 keeps the last freshness")
        << 304 << QByteArray() << false << 0 << qint64(7200) << 2 << qint64(7200) << 0;
    QTest::newRow("not modified keeps the last freshness")
        << 200 << QByteArray() << true << 0 << qint64(5400) << 0 << qint64(5400) << 0;
    QTest::newRow("a full answer replaces it")
        << 200 << QByteArray() << false << 0 << qint64(7200) << 0 << qint64(1800) << 0;
    QTest::newRow("success ends the back-off")
        << 200 << QByteArray() << false << 0 << qint64(-1) << 4 << qint64(1800) << 0;
    QTest::newRow("429 Retry-After seconds") << 429 << QByteArray("Retry-After: 10800\r\n") << false
                                             << 0 << qint64(-1) << 0 << qint64(10800) << 1;
    QTest::newRow("503 Retry-After date")
        << 503 << "Retry-After: " + httpDate(Now.addSecs(18000)) + "\r\n"
        << false << 0 << qint64(-1) << 0 << qint64(18000) << 1;
    QTest::newRow("Retry-After shorter than the back-off")
        << 429 << QByteArray("Retry-After: 60\r\n") << false << 0 << qint64(-1) << 0 << qint64(3600)
        << 1;
    QTest::newRow("Retry-After past a day") << 503 << QByteArray("Retry-After: 999999\r\n") << false
                                            << 0 << qint64(-1) << 0 << qint64(86400) << 1;
    QTest::newRow("Retry-After only counts on 429 and 503")
        << 500 << QByteArray("Retry-After: 10800\r\n") << false << 0 << qint64(-1) << 0
        << qint64(3600) << 1;
    // The count goes from 1 to 2 and the wait doubles once for each failure: 1800 * 2 * 2 = 7200.
    QTest::newRow("404 backs off")
        << 404 << QByteArray() << false << 0 << qint64(-1) << 1 << qint64(7200) << 2;
    QTest::newRow("410 gone") << 410 << QByteArray() << false << 0 << qint64(-1) << 0 << qint64(-1)
                              << 0;
}

void TestPollSchedule::afterAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, lines);
    QFETCH(bool, notModified);
    QFETCH(int, ttl);
    QFETCH(qint64, freshBefore);
    QFETCH(int, failuresBefore);
    QFETCH(qint64, seconds);
    QFETCH(int, failures);

    Answer answer = answerWith(status, lines);
    answer.notModified = notModified;
    FeedPace before;
    // Zero and -1 in the table mean that the feed gave nothing, so those fields keep their initial
    // state instead of being set to a number.
    if (ttl > 0)
        before.ttlMinutes = ttl;
    if (freshBefore >= 0)
        before.freshSeconds = freshBefore;
    before.failures = failuresBefore;
    QRandomGenerator random(1);
    const PollVerdict verdict =
        PollSchedule(withoutJitter()).afterAnswer(answer, before, Now, random);

    // A negative number of seconds stands for a feed that is gone, which must have no valid due.
    // The distance is therefore measured only for the other rows.
    QCOMPARE(verdict.gone, seconds < 0);
    QCOMPARE(verdict.due.isValid(), seconds >= 0);
    if (seconds >= 0)
        QCOMPARE(Now.secsTo(verdict.due), seconds);
    QCOMPARE(verdict.pace.failures, failures);
    // The ttl belongs to the feed and not to this answer's head, so it has to come back unchanged
    // for the next call.
    QCOMPARE(verdict.pace.ttlMinutes, before.ttlMinutes);
}

void TestPollSchedule::backoff_data()
{
    QTest::addColumn<int>("ttl");
    QTest::addColumn<QList<qint64>>("waits"); // after the first failure, the second...

    // The first wait is already twice the default, 1800 * 2 = 3600. After 57600 the next doubling
    // would be 115200, so the ceiling of 86400 holds from there on.
    QTest::newRow("from the default")
        << 0 << QList<qint64>{3600, 7200, 14400, 28800, 57600, 86400, 86400};
    // 180 minutes are 10800 seconds, a longer base than the default, so the waits start at 21600
    // and reach the ceiling by the third failure.
    QTest::newRow("from the feed's ttl") << 180 << QList<qint64>{21600, 43200, 86400, 86400};
}

void TestPollSchedule::backoff()
{
    QFETCH(int, ttl);
    QFETCH(QList<qint64>, waits);

    const PollSchedule schedule(withoutJitter());
    QRandomGenerator random(1);
    FeedPace pace;
    if (ttl > 0)
        pace.ttlMinutes = ttl;
    for (qsizetype i = 0; i < waits.size(); ++i) {
        const PollVerdict verdict = schedule.afterFailure(pace, Now, random);
        QCOMPARE(verdict.pace.failures, int(i + 1));
        QCOMPARE(Now.secsTo(verdict.due), waits[i]);
        // Handing the returned pace back in is what makes the failures add up; with the old pace
        // each round would give the first wait again.
        pace = verdict.pace;
    }
}

void TestPollSchedule::jitterStaysWithinItsShare()
{
    const PollSchedule schedule;
    // A fixed seed makes the thousand draws the same on each run, so the bounds below cannot fail
    // by chance.
    QRandomGenerator random(42);
    qint64 least = std::numeric_limits<qint64>::max();
    qint64 most = 0;
    for (int i = 0; i < 1000; ++i) {
        const qint64 ms = Now.msecsTo(schedule.dueAfter(Now, 1800, random));
        // Jitter only lengthens the wait, by less than a tenth: 1800000 ms plus at most 180000.
        QVERIFY2(ms >= 1800000 && ms < 1980000, qPrintable(QString::number(ms)));
        least = std::min(least, ms);
        most = std::max(most, ms);
    }
    // The draws cover the share, so feeds fetched together drift apart.
    QVERIFY(least < 1810000);
    QVERIFY(most > 1970000);

    // The same seed, the same dues.
    QRandomGenerator first(7);
    // Two generators are needed because a draw advances its generator; two calls on one would
    // differ.
    QRandomGenerator second(7);
    QCOMPARE(schedule.dueAfter(Now, 1800, first), schedule.dueAfter(Now, 1800, second));
    // Never under the floor, never past the ceiling.
    QVERIFY(Now.secsTo(schedule.dueAfter(Now, 10, random)) >= 900);
    // The ceiling applies after the jitter, so a wait that is already a full day stays exactly a
    // day.
    QCOMPARE(Now.secsTo(schedule.dueAfter(Now, 86400, random)), 86400);
    QCOMPARE(Now.secsTo(schedule.dueAfter(Now, 90000, random)), 86400);
}

void TestPollSchedule::spread_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("seven") << 7;
    QTest::newRow("a thousand") << 1000;
}

void TestPollSchedule::spread()
{
    QFETCH(int, count);

    const QList<QDateTime> dues = PollSchedule().spread(count, Now);
    QCOMPARE(dues.size(), count);
    QCOMPARE(dues.first(), Now);
    if (count > 1)
        QCOMPARE(Now.secsTo(dues.last()), 300);
    // The start is spread over 300 seconds with a due at both ends, so there are count - 1 gaps.
    // One feed has no gap, and the test for it avoids a division by zero.
    const qint64 step = count > 1 ? 300000 / (count - 1) : 0;
    for (qsizetype i = 1; i < dues.size(); ++i) {
        const qint64 gap = dues[i - 1].msecsTo(dues[i]);
        // The division drops the remainder, so gaps may differ by one millisecond: 300000 / 999
        // gives 300, and some gaps must be 301 to reach the full 300 seconds. Seven feeds divide
        // evenly into 50000.
        QVERIFY2(gap >= step && gap <= step + 1, qPrintable(QString::number(gap)));
    }
}

QTEST_GUILESS_MAIN(TestPollSchedule)
#include "tst_pollschedule.moc"
