// SPDX-License-Identifier: GPL-3.0-or-later
// The feed store on a heavy user's scale, in a temporary SQLite file: importing 1000 feeds
// from OPML, keeping fetches of 1000 feeds of 50 items (the first, all new, then three more
// with 50 new items each, so every feed ends with 200), listing the feeds with their unread
// counts, reading one feed's items, and marking an item read (each mark committed).

#include "parsing/opml.h"
#include "stats.h"
#include "storage/feedstore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Lower this with care: the item reading below takes feeds at positions up to 19 * 37 = 703, so at
// least 704 must exist. Several row labels also spell out 1000 and 200k.
constexpr int Feeds = 1000;
// Times Rounds this gives 200 items a feed. The marking step picks positions up to 63, so the
// product must stay at 64 or more.
constexpr int ItemsPerFetch = 50;
constexpr int Rounds = 4;

// The aims, in ms.
constexpr double AimImport = 1000;
// Held against the median of 20 listings, while the import aim is held against its single run.
constexpr double AimFeedList = 100;
constexpr double AimMark = 10;

QByteArray opmlOfFeeds()
{
    QList<OpmlOutline> outlines;
    // Every fourth feed has no group, the others fall into ten: feed 8 stands alone, feed 13 goes
    // to Group 3. The addresses all differ, which the check for 1000 added feeds relies on.
    for (int i = 0; i < Feeds; ++i)
        outlines.append({QString("Feed number %1").arg(i),
                         QString("https://site%1.example/feed.xml").arg(i),
                         QString("https://site%1.example/").arg(i),
                         i % 4 ? QString("Group %1").arg(i % 10) : QString()});
    return WriteOpml(outlines, "Bench", QDateTime::currentDateTimeUtc());
}

FeedFetch fetchOf(int feed, int round)
{
    FeedFetch fetch;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < ItemsPerFetch; ++i) {
        // Numbers run on across rounds, so no key comes twice for a feed: round 2, item 5 gives
        // 105, and the last round ends at 199.
        const int n = round * ItemsPerFetch + i;
        FetchedItem item;
        item.key = QString("https://site%1.example/post/%2").arg(feed).arg(n);
        item.title = QString("Post %1 of feed %2").arg(n).arg(feed);
        item.link = item.key;
        // One hour older per number, so later rounds bring items with earlier dates than the ones
        // already stored.
        item.date = now.addSecs(-3600LL * n);
        // About the size of an ordinary item's text.
        item.description = QString("<p>%1</p>").arg(QString(400, u'w'));
        item.html = true;
        fetch.items << item;
    }
    fetch.fetchedAt = now;
    fetch.nextDue = now.addSecs(1800);
    // The quotes are part of the value, as in an HTTP ETag header: feed 3 in round 1 gives "3-1".
    fetch.etag = QString("\"%1-%2\"").arg(feed).arg(round);
    return fetch;
}

// Taken from nanoseconds because elapsed() counts whole milliseconds, which would flatten short
// steps to zero.
double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void row(const char *what, const Spread &s, int runs)
{
    std::printf("| %-44s | %9.2f | %9.2f | %9.2f | %4d |\n", what, s.median, s.min, s.max, runs);
}

// Returns the exit status 1 so that main can report and leave in one statement; 2 is kept for
// missed aims.
int fail(const char *what, const QString &why)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    // Declared after the folder, so it is destroyed first and the database is let go before its
    // directory is removed.
    FeedStore store;
    if (!folder.isValid() || !store.open(folder.filePath("feeds.db")))
        return 1;

    std::printf("Feed store, %d feeds; times in ms.\n\n", Feeds);
    std::printf("| %-44s | %9s | %9s | %9s | %4s |\n", "", "median", "min", "max", "runs");
    std::printf("|%s|----------:|----------:|----------:|-----:|\n", QByteArray(46, '-').constData());

    QElapsedTimer timer;
    const QByteArray file = opmlOfFeeds();
    timer.start();
    const OpmlRead read = ReadOpml(file);
    const double readMs = msSince(timer);
    if (!read.ok() || read.outlines.size() != Feeds)
        return fail("read", read.error);
    timer.start();
    const StoreResult<ImportSummary> imported = store.importOutlines(read.outlines);
    const double importMs = msSince(timer);
    if (!imported || imported->added != Feeds)
        return fail("import", imported.error());
    row("read 1000 outlines of OPML", SpreadOf({readMs}), 1);
    row("import 1000 outlines (one transaction)", SpreadOf({importMs}), 1);

    const StoreResult<QList<FollowedFeed>> followed = store.feeds();
    // Kept in the order the store lists them. A position here need not match the feed's number in
    // the OPML, but fetchOf's keys still differ from one position to the next.
    QList<qint64> ids;
    for (const FollowedFeed &feed : *followed)
        ids << feed.id;
    for (int round = 0; round < Rounds; ++round) {
        QList<double> each;
        timer.start();
        QElapsedTimer whole;
        whole.start();
        for (int i = 0; i < Feeds; ++i) {
            timer.start();
            // The time includes building the 50 items, since fetchOf runs inside the timed
            // statement.
            const StoreResult<FetchStored> stored = store.storeFetch(ids.at(i), fetchOf(i, round));
            each << msSince(timer);
            if (!stored || stored->added != ItemsPerFetch)
                return fail("storeFetch", stored.error());
        }
        const double all = msSince(whole);
        const QByteArray label =
            QString("storeFetch of 50 items, round %1 (one feed)").arg(round + 1).toUtf8();
        row(label.constData(), SpreadOf(each), Feeds);
        const QByteArray total =
            QString("  all 1000 feeds, round %1").arg(round + 1).toUtf8();
        row(total.constData(), SpreadOf({all}), 1);
    }

    QList<double> lists;
    qint64 unread = 0;
    for (int run = 0; run < 20; ++run) {
        timer.start();
        const StoreResult<QList<FollowedFeed>> feeds = store.feeds();
        lists << msSince(timer);
        // Starts over in each run, so the sum checked below is that of the last listing alone and
        // not of twenty.
        unread = 0;
        for (const FollowedFeed &feed : *feeds)
            unread += feed.unread;
    }
    // Expects 1000 * 50 * 4 = 200000, which holds only while nothing is marked read, so this must
    // come before the marks.
    if (unread != qint64(Feeds) * ItemsPerFetch * Rounds)
        return fail("feeds", QString("%1 unread").arg(unread));
    row("feed list with unread counts (200k items)", SpreadOf(lists), 20);

    QList<double> totals;
    for (int run = 0; run < 20; ++run) {
        timer.start();
        if (!store.unreadTotal())
            return 1;
        totals << msSince(timer);
    }
    row("unread total", SpreadOf(totals), 20);

    QList<double> itemLists;
    QList<qint64> toMark;
    for (int run = 0; run < 20; ++run) {
        timer.start();
        // Steps of 37 visit twenty different feeds, 0 to 703, so no listing repeats an earlier
        // one.
        const StoreResult<QList<StoredItem>> items = store.items(ids.at(run * 37));
        itemLists << msSince(timer);
        if (!items || items->size() != ItemsPerFetch * Rounds)
            return fail("items", items.error());
        // Ten items from each feed, at positions 0, 7 and so on to 63: 200 different items to
        // mark, collected outside the timed part.
        for (int i = 0; i < 10; ++i)
            toMark << items->at(i * 7).id;
    }
    row("items of one feed (200, newest first)", SpreadOf(itemLists), 20);

    QList<double> marks;
    for (const qint64 item : std::as_const(toMark)) {
        timer.start();
        if (!store.markRead(item))
            return 1;
        marks << msSince(timer);
    }
    row("markRead (committed)", SpreadOf(marks), int(marks.size()));

    const double listMedian = SpreadOf(lists).median;
    const double markMedian = SpreadOf(marks).median;
    std::printf("\nAims: import %.0f ms (%s), feed list %.0f ms (%s), mark %.0f ms (%s).\n",
                AimImport, importMs <= AimImport ? "met" : "MISSED", AimFeedList,
                listMedian <= AimFeedList ? "met" : "MISSED", AimMark,
                markMedian <= AimMark ? "met" : "MISSED");
    const bool met = importMs <= AimImport && listMedian <= AimFeedList && markMedian <= AimMark;
    // Status 2 says the run completed but an aim was missed, apart from 1 for a step that failed.
    return met ? 0 : 2;
}
