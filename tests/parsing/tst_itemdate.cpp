// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/itemdate.h"

#include <QtTest>

// Gives ParseItemDate dates in the RFC 822 and ISO forms and compares the moment it finds,
// expressed in UTC. The rows run from accepted dates to texts that must be refused, which have an
// empty second column. One test body serves both kinds and chooses by that column.
class TestItemDate : public QObject
{
    Q_OBJECT

private slots:
    void itemDate_data();
    void itemDate();
};

void TestItemDate::itemDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // ISO form in UTC; empty: no date

    // The offset says how far local time is ahead of UTC, so it is subtracted: 09:30 less one hour
    // is 08:30.
    QTest::newRow("RFC 822 with offset") << "Thu, 17 Dec 2026 09:30:00 +0100"
                                         << "2026-12-17T08:30:00Z";
    QTest::newRow("GMT") << "Thu, 17 Dec 2026 09:30:00 GMT"
                         << "2026-12-17T09:30:00Z";
    // EST is five hours behind UTC, so 8 becomes 13. EDT in the next row is four behind and gives
    // 12.
    QTest::newRow("EST") << "Wed, 02 Oct 2002 08:00:00 EST"
                         << "2002-10-02T13:00:00Z";
    QTest::newRow("EDT") << "Wed, 02 Oct 2002 08:00:00 EDT"
                         << "2002-10-02T12:00:00Z";
    // The zone's name decides, not the season: CST stays six hours behind even in June, so 10
    // becomes 16.
    QTest::newRow("CST") << "Mon, 01 Jun 2026 10:00:00 CST"
                              << "2026-06-01T16:00:00Z";
    QTest::newRow("PDT, lower case") << "Mon, 01 Jun 2026 10:00:00 pdt"
                                     << "2026-06-01T17:00:00Z";
    // 20 plus 8 hours is 28, which is 04:00 on the next day, here in the next month and year as
    // well.
    QTest::newRow("PST across midnight") << "Thu, 31 Dec 2026 20:00:00 PST"
                                         << "2027-01-01T04:00:00Z";
    QTest::newRow("military Z") << "Thu, 17 Dec 2026 09:30:00 Z"
                                << "2026-12-17T09:30:00Z";
    // Read as a zone of its own, A would move the time by an hour; the expected 09:30 is
    // unchanged.
    QTest::newRow("other military letters read as UTC") << "Thu, 17 Dec 2026 09:30:00 A"
                                                        << "2026-12-17T09:30:00Z";
    QTest::newRow("UT and a zone comment") << "17 Dec 2026 09:30:00 UT (GMT)"
                                           << "2026-12-17T09:30:00Z";
    // Missing seconds count as zero, and 09:30 plus five hours is 14:30.
    QTest::newRow("no weekday, no seconds") << "7 Dec 2026 09:30 -0500"
                                            << "2026-12-07T14:30:00Z";
    QTest::newRow("two-digit years") << "Thu, 17 Dec 26 09:30:00 GMT"
                                     << "2026-12-17T09:30:00Z";
    // Together with the row above, this fixes 26 as 2026 and 99 as 1999, but not where between
    // them the century turns.
    QTest::newRow("two-digit year of the last century") << "Fri, 17 Dec 99 09:30:00 GMT"
                                                         << "1999-12-17T09:30:00Z";
    // The day is a Thursday; the numbers win over the weekday.
    QTest::newRow("wrong weekday tolerated") << "Mon, 17 Dec 2026 09:30:00 GMT"
                                             << "2026-12-17T09:30:00Z";
    QTest::newRow("full month name, no space after comma") << "Thu,17 December 2026 09:30:00 GMT"
                                                           << "2026-12-17T09:30:00Z";
    QTest::newRow("no zone read as UTC") << "Thu, 17 Dec 2026 09:30:00"
                                         << "2026-12-17T09:30:00Z";
    QTest::newRow("surrounding white space") << "\n  Thu, 17 Dec 2026 09:30:00 GMT \n"
                                             << "2026-12-17T09:30:00Z";
    QTest::newRow("ISO with Z") << "2026-12-17T09:30:00Z"
                                << "2026-12-17T09:30:00Z";
    QTest::newRow("ISO with offset") << "2026-12-17T09:30:00+02:00"
                                     << "2026-12-17T07:30:00Z";
    // The expected form has no milliseconds, so this row shows that a fraction is accepted, not
    // that it is kept.
    QTest::newRow("ISO with fraction") << "2026-12-17T09:30:00.250-05:00"
                                       << "2026-12-17T14:30:00Z";
    // Midnight is taken in UTC; local midnight would make the result depend on the machine's time
    // zone.
    QTest::newRow("ISO date alone") << "2026-12-17"
                                    << "2026-12-17T00:00:00Z";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("words") << "yesterday" << "";
    // A missing zone is read as UTC, but one that is present and unknown makes the date invalid.
    QTest::newRow("unknown zone") << "Thu, 17 Dec 2026 09:30:00 XYZ" << "";
    // The day must not roll over into March.
    QTest::newRow("no such day") << "Thu, 31 Feb 2026 09:30:00 GMT" << "";
    QTest::newRow("no such hour") << "Thu, 17 Dec 2026 25:30:00 GMT" << "";
    QTest::newRow("no such month") << "Thu, 17 Dek 2026 09:30:00 GMT" << "";
    // 75 minutes is past 59, and the offset is not carried over to 2:15.
    QTest::newRow("bad offset minutes") << "Thu, 17 Dec 2026 09:30:00 +0175" << "";
    QTest::newRow("words after the zone") << "Thu, 17 Dec 2026 09:30:00 GMT by me" << "";
    QTest::newRow("bad ISO") << "2026-13-45T09:30:00Z" << "";
}

void TestItemDate::itemDate()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const QDateTime parsed = ParseItemDate(text);
    if (utc.isEmpty()) {
        // On failure the message shows which date was read from a text that should give none.
        QVERIFY2(!parsed.isValid(), qPrintable(parsed.toString(Qt::ISODate)));
        return;
    }
    QVERIFY(parsed.isValid());
    // Converting to UTC first lets one Z form serve for dates parsed with different offsets.
    QCOMPARE(parsed.toUTC().toString(Qt::ISODate), utc);
}

QTEST_GUILESS_MAIN(TestItemDate)
#include "tst_itemdate.moc"
