// SPDX-License-Identifier: GPL-3.0-or-later
// The followed feeds and their items in a real SQLite file: what each call keeps, what a
// killed process leaves, and what failing storage answers.

#include "core/settings.h"
#include "storage/feedstore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Fetch times in this suite are this instant or an offset from it, never the clock, so exact
// checks such as a first-seen time of Noon plus 300 seconds hold on any day and in any time zone.
const QDateTime Noon(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

// Link and description are derived from key and title, so a test can predict them: title "D" gives
// "<p>About D</p>". Leaving out the date gives a null QDateTime, which is how the tests make an
// undated item.
FetchedItem item(const QString &key, const QString &title, const QDateTime &date = {})
{
    FetchedItem fetched;
    fetched.key = key;
    fetched.title = title;
    fetched.link = "https://news.example/" + key;
    fetched.date = date;
    fetched.description = "<p>About " + title + "</p>";
    fetched.html = true;
    return fetched;
}

// The next due time is 300 seconds after the fetch time, so a fetch at Noon plus 300 must leave
// the feed due at Noon plus 600. Titles, validators and the not-modified flag stay at their
// defaults; tests that need them set them on the returned value.
FeedFetch fetchOf(const QList<FetchedItem> &items, const QDateTime &at = Noon)
{
    FeedFetch fetch;
    fetch.items = items;
    fetch.fetchedAt = at;
    fetch.nextDue = at.addSecs(300);
    return fetch;
}

// The keys of a feed's kept items as listed, read ones with a trailing "*".
QString listed(FeedStore &store, qint64 feed)
{
    const StoreResult<QList<StoredItem>> items = store.items(feed);
    // A failed read becomes text, so a comparison with the expected keys fails and shows the
    // reason instead of dereferencing a result that holds no list.
    if (!items)
        return "error: " + items.error();
    // The keys stay in the order the store returned them, which is what the ordering checks rely
    // on. They are joined with spaces, so test keys must not contain one.
    QStringList keys;
    for (const StoredItem &stored : *items)
        keys << stored.item.key + (stored.read ? "*" : "");
    return keys.join(u' ');
}

// The address must match exactly. A failed read and an address nobody follows both give nullopt;
// callers that dereference the result directly count on the feed being there.
std::optional<FollowedFeed> feedNamed(FeedStore &store, const QString &address)
{
    const StoreResult<QList<FollowedFeed>> feeds = store.feeds();
    if (feeds) {
        for (const FollowedFeed &feed : *feeds) {
            if (feed.address == address)
                return feed;
        }
    }
    return std::nullopt;
}

// Looks within one feed because two feeds may hold the same key, as the unread test does with
// "k1". The result is dereferenced unchecked, so the feed's items must be readable; a key that is
// not found gives 0.
qint64 itemId(FeedStore &store, qint64 feed, const QString &key)
{
    const StoreResult<QList<StoredItem>> items = store.items(feed);
    for (const StoredItem &stored : *items) {
        if (stored.item.key == key)
            return stored.id;
    }
    return 0;
}

// Makes undated items with keys k<first> to k<first+count-1>. Overlapping ranges stand for the
// same items fetched again: numbered(0, 20) and numbered(10, 2000) share k10 to k19. A larger
// description size makes a fetch heavier to write.
QList<FetchedItem> numbered(int first, int count, int descriptionBytes = 40)
{
    QList<FetchedItem> items;
    for (int i = first; i < first + count; ++i) {
        FetchedItem fetched = item(QString("k%1").arg(i), QString("Item %1").arg(i));
        fetched.description = QString(descriptionBytes, u'd');
        items << fetched;
    }
    return items;
}

// The file size limit of this process for a while: a write past it fails as on a full disk.
class FileSizeLimit
{
public:
    // The limit covers the whole process, not just the database, so an instance should live only
    // around the calls that are meant to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        // Ignored before the limit drops: by default SIGXFSZ ends the process, while an ignored
        // one lets the write return an error that the store can report.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without privileges.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The reverse of the constructor's order: the limit goes back up first, so there is no
        // moment when a low limit meets a handler that would end the process.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    // A copy would restore the limit and the handler a second time, possibly while another
    // instance still needs them.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

// Shared by the killed test and its child process: the parent stores this many items, the child
// fetches the same keys again, and the count must be unchanged at the end. A full run would print
// 3000 marks and 120 follows, well beyond the largest kill point of 1500 lines.
constexpr int KilledItems = 3000;

// Run in a child process: marks the items of the first feed one by one, follows a feed
// every 25 marks and fetches the feed again every 200, printing each as soon as its call
// returned ok, until it is killed.
int writeUntilKilled(const QString &path)
{
    FeedStore store;
    // Each call that can fail has its own exit code, 3 to 6, which tells which one stopped the
    // child.
    if (!store.open(path))
        return 3;
    // Needs a feed to be there already; the parent follows one and stores its items before it
    // starts this process.
    const qint64 feed = store.feeds()->constFirst().id;
    // Read once, before the loop. The marks go on using these ids after the feed has been fetched
    // again, so a repeated fetch must keep the id of an item it already holds.
    const QList<StoredItem> items = *store.items(feed);
    int done = 0;
    for (const StoredItem &stored : items) {
        if (!store.markRead(stored.id))
            return 4;
        std::printf("m %lld\n", stored.id);
        // At mark 25 the first follow happens; at mark 200 both the eighth follow and the first
        // repeated fetch do.
        if (++done % 25 == 0) {
            const QString address = QString("https://followed%1.example/feed").arg(done);
            if (!store.follow(address))
                return 5;
            std::printf("f %s\n", qPrintable(address));
        }
        // The keys are the stored ones but the descriptions have 300 characters instead of the
        // parent's 40, so the repeated fetch has changed content for the items and gives the kill
        // a large write to land in.
        if (done % 200 == 0 && !store.storeFetch(feed, fetchOf(numbered(0, KilledItems, 300))))
            return 6;
        // Output to a pipe is buffered in full, so without this the parent would see lines late
        // and a kill would lose them. Lines still in the buffer are simply never checked.
        std::fflush(stdout);
    }
    return 0;
}

// Run in a child process as the user nobody, for whom a folder of ours is read-only (the
// suites run as root, whom permissions do not stop): prints why the store did not open.
int openAsNobody(const QString &path)
{
    constexpr uid_t Nobody = 65534;
    // The group goes first: once the process has given up root it may no longer change its group.
    // Exit code 3 keeps a failed change of user apart from a refused open, which exits with 0.
    if (setgid(Nobody) != 0 || setuid(Nobody) != 0)
        return 3;
    FeedStore store;
    const StoreResult<> opened = store.open(path);
    // No newline and nothing else is printed, because the parent compares the whole output with
    // the expected message.
    std::printf("%s", qPrintable(opened.ok() ? QString("opened") : opened.error()));
    // _exit does not flush stdio buffers, so the message would be lost without this.
    std::fflush(stdout);
    // No exit handlers: a leak checker cannot inspect a process that changed its user.
    _exit(0);
}

} // namespace

// Each test function, and each row of a _data function, runs between init and cleanup with a new
// folder and an open, empty store. The _data functions supply rows to the test of the same name.
// Two tests also start this program again as a child process, to be killed or to run as another
// user.
class TestFeedStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void followUnfollowRename();
    void storeFetchKeepsMarks();
    void order_data();
    void order();
    void keptBeyondFeed();
    void unreadCounts();
    void failuresMovesAndGone();
    void importExport();
    void importFailureChangesNothing();
    void openRefused_data();
    void openRefused();
    void readOnly_data();
    void readOnly();
    void dataDirectory_data();
    void dataDirectory();
    void fullDisk();
    void killed_data();
    void killed();

private:
    // Declared before the store, so that the store is destroyed first and lets go of its file
    // while the folder still exists.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<FeedStore> store;
    // The file behind the store, kept for the tests that open it again or hand it to a child
    // process.
    QString path;
};

void TestFeedStore::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // Neither "data" nor "wirelark" exists yet, so opening also has to create the missing folders.
    path = folder->filePath("data/wirelark/feeds.db");
    store = std::make_unique<FeedStore>();
    const StoreResult<> opened = store->open(path);
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
}

void TestFeedStore::cleanup()
{
    // The store closes its database before the folder with the file is removed.
    store.reset();
    folder.reset();
}

void TestFeedStore::followUnfollowRename()
{
    // The spaces around the address must be trimmed: the later follow without them has to find
    // this same feed.
    const qint64 a = *store->follow(" https://a.example/feed ", "A news", "https://a.example/", "News");
    // Followed with no title, so the title shown for it further down falls back to the address.
    const qint64 b = *store->follow("https://b.example/feed");
    QVERIFY(a > 0 && b > 0 && a != b);
    // Following again changes nothing and gives the same id.
    QCOMPARE(*store->follow("https://a.example/feed", "Other title", "", "Other"), a);
    QVERIFY(store->storeFetch(a, fetchOf({item("x", "X")})));

    QVERIFY(store->rename(a, "My A"));
    FollowedFeed feed = *feedNamed(*store, "https://a.example/feed");
    QCOMPARE(feed.id, a);
    QCOMPARE(feed.title, "A news");
    QCOMPARE(feed.userTitle, std::optional<QString>("My A"));
    QCOMPARE(feed.shownTitle(), "My A");
    QCOMPARE(feed.group, "News");
    QCOMPARE(feed.siteLink, "https://a.example/");
    // An empty name takes the user's title away: it reads back as nullopt, not as an empty string,
    // and the feed's own title shows again.
    QVERIFY(store->rename(a, ""));
    feed = *feedNamed(*store, "https://a.example/feed");
    QCOMPARE(feed.userTitle, std::nullopt);
    QCOMPARE(feed.shownTitle(), "A news");
    QCOMPARE(feedNamed(*store, "https://b.example/feed")->shownTitle(), "https://b.example/feed");

    // The unread item "x" goes with its feed, so the total falls to 0. Listing the items of the
    // removed id gives an empty list, while unfollowing or renaming it is an error.
    QVERIFY(store->unfollow(a));
    QCOMPARE(store->feeds()->size(), 1);
    QCOMPARE(*store->unreadTotal(), 0);
    QCOMPARE(store->items(a)->size(), 0);
    QCOMPARE(store->unfollow(a).error(), "the feed is not followed");
    QCOMPARE(store->rename(a, "x").error(), "the feed is not followed");
    QCOMPARE(store->follow("  ").error(), "cannot follow the feeds: a feed needs an address");
    // A feed followed after another was unfollowed goes to the end.
    const qint64 c = *store->follow("https://c.example/feed");
    QCOMPARE(store->feeds()->constLast().id, c);
}

void TestFeedStore::storeFetchKeepsMarks()
{
    const qint64 feed = *store->follow("https://news.example/rss");
    FeedFetch first = fetchOf({item("a", "A"), item("b", "B"), item("c", "C")});
    first.feedTitle = "News";
    first.siteLink = "https://news.example/";
    first.etag = "\"v1\"";
    first.lastModified = "Tue, 01 Dec 2026 11:00:00 GMT";
    QCOMPARE(store->storeFetch(feed, first)->added, 3);
    QCOMPARE(listed(*store, feed), "a b c");
    // This mark is the one that has to survive the next fetch, in which "b" comes back with
    // another title.
    QVERIFY(store->markRead(itemId(*store, feed, "b")));

    // One new on top, one retitled, one gone from the feed, one listed twice.
    FeedFetch second = fetchOf({item("d", "D"), item("a", "A"), item("b", "B, corrected"),
                                item("d", "D twice")},
                               Noon.addSecs(300));
    second.etag = "\"v2\"";
    const StoreResult<FetchStored> stored = store->storeFetch(feed, second);
    QVERIFY2(stored.ok(), qPrintable(stored.error()));
    QCOMPARE(stored->added, 1);
    // The new "d" leads, as in the feed, and counts once although listed twice, with the title of
    // its first entry. "b" keeps its mark, and "c", no longer in the feed, is kept at the end.
    QCOMPARE(listed(*store, feed), "d a b* c");
    const QList<StoredItem> items = *store->items(feed);
    QCOMPARE(items.at(0).item.title, "D");
    QCOMPARE(items.at(2).item.title, "B, corrected");
    // The first-seen time stays that of the first fetch even though the second one changed the
    // title.
    QCOMPARE(items.at(2).firstSeen, Noon);
    QCOMPARE(items.at(0).firstSeen, Noon.addSecs(300));
    QCOMPARE(items.at(3).inFeed, false);
    QCOMPARE(items.at(0).item.description, "<p>About D</p>");
    QVERIFY(items.at(0).item.html);

    FollowedFeed kept = *feedNamed(*store, "https://news.example/rss");
    // The second fetch brought neither a title nor a last-modified value. The title stays, but the
    // last-modified value is replaced by an empty one, so the validators kept are those of the
    // latest answer.
    QCOMPARE(kept.title, "News");
    QCOMPARE(kept.etag, "\"v2\"");
    QCOMPARE(kept.lastModified, "");
    QCOMPARE(kept.nextDue, Noon.addSecs(600));
    QCOMPARE(kept.lastFetched, Noon.addSecs(300));
    QCOMPARE(kept.lastOutcome, "ok");
    // Of the four kept items only "b" is read. "c" counts as unread although it has left the feed.
    QCOMPARE(kept.unread, 3);

    // A 304 leaves the items as they were.
    FeedFetch unchanged = fetchOf({}, Noon.addSecs(600));
    // The flag tells an answer without items apart from a feed that is now empty; "d", "a" and "b"
    // must not be treated as gone.
    unchanged.notModified = true;
    unchanged.etag = "\"v2\"";
    QCOMPARE(store->storeFetch(feed, unchanged)->added, 0);
    QCOMPARE(listed(*store, feed), "d a b* c");
    QCOMPARE(feedNamed(*store, "https://news.example/rss")->title, "News");

    // Marking unread again, and marks of what is not kept.
    QVERIFY(store->markRead(itemId(*store, feed, "b"), false));
    QCOMPARE(listed(*store, feed), "d a b c");
    QCOMPARE(store->markRead(999999).error(), "the item is not kept");
    QCOMPARE(store->storeFetch(999999, first).error(), "the feed is not followed");
}

void TestFeedStore::order_data()
{
    // Each row holds one or more fetches, stored in turn into one feed, and the expected keys
    // joined by spaces.
    QTest::addColumn<QList<QList<FetchedItem>>>("fetches");
    QTest::addColumn<QString>("order");

    const QDateTime day = Noon;
    QTest::newRow("dated: newest first whatever the feed's order")
        << QList<QList<FetchedItem>>{{item("old", "", day.addDays(-2)), item("new", "", day),
                                      item("mid", "", day.addDays(-1))}}
        << "new mid old";
    QTest::newRow("undated: the feed's order")
        << QList<QList<FetchedItem>>{{item("top", ""), item("second", ""), item("third", "")}}
        << "top second third";
    QTest::newRow("undated, after two fetches: what left the feed comes last")
        << QList<QList<FetchedItem>>{{item("b", ""), item("c", "")},
                                     {item("a", ""), item("b", "")}}
        << "a b c";
    // "d1" is three days old and listed below "u1", yet comes before it: having a date counts
    // before the position in the feed.
    QTest::newRow("mixed: dated ones first, then the rest in the feed's order")
        << QList<QList<FetchedItem>>{{item("u1", ""), item("d1", "", day.addDays(-3)),
                                      item("u2", ""), item("d2", "", day)}}
        << "d2 d1 u1 u2";
    // "b" moves from a day before "a" to a day after it, so a fetch has to update the date of an
    // item already kept.
    QTest::newRow("a date that changed moves the item")
        << QList<QList<FetchedItem>>{{item("a", "", day), item("b", "", day.addDays(-1))},
                                     {item("a", "", day), item("b", "", day.addDays(1))}}
        << "b a";
}

void TestFeedStore::order()
{
    QFETCH(QList<QList<FetchedItem>>, fetches);
    QFETCH(QString, order);
    const qint64 feed = *store->follow("https://order.example/feed");
    int minutes = 0;
    // Incremented before use, so the first fetch is at one minute past Noon and the second at two;
    // each fetch has its own time.
    for (const QList<FetchedItem> &items : fetches)
        QVERIFY(store->storeFetch(feed, fetchOf(items, Noon.addSecs(60 * ++minutes))));
    QCOMPARE(listed(*store, feed), order);
}

void TestFeedStore::keptBeyondFeed()
{
    const qint64 feed = *store->follow("https://busy.example/feed");
    // The two halves below fill the store exactly to the limit, which needs MostKept to be even.
    const int most = FeedStore::MostKept;
    QCOMPARE(store->storeFetch(feed, fetchOf(numbered(0, most / 2)))->added, most / 2);
    // Reaching the limit exactly drops nothing; only going past it does.
    QCOMPARE(store->storeFetch(feed, fetchOf(numbered(most / 2, most / 2), Noon.addSecs(60)))
                 ->dropped,
             0);
    // The third fetch brings 100 more: the 100 first seen earliest go, the rest stay.
    const StoreResult<FetchStored> third =
        store->storeFetch(feed, fetchOf(numbered(most, 100), Noon.addSecs(120)));
    QCOMPARE(third->dropped, 100);
    const QList<StoredItem> items = *store->items(feed);
    QCOMPARE(items.size(), most);
    QSet<QString> keys;
    for (const StoredItem &stored : items)
        keys.insert(stored.item.key);
    const auto key = [](int n) { return QStringLiteral("k%1").arg(n); };
    // k100 must be the first to stay and k99 the last to go, so a cut that is off by one in either
    // direction shows.
    QVERIFY(keys.contains(key(most + 99)) && keys.contains(key(most - 1)) &&
            keys.contains(key(100)));
    QVERIFY(!keys.contains(key(99)) && !keys.contains(key(0)));
}

void TestFeedStore::unreadCounts()
{
    const qint64 a = *store->follow("https://a.example/feed");
    const qint64 b = *store->follow("https://b.example/feed");
    const qint64 empty = *store->follow("https://empty.example/feed");
    // Feeds a and b get the same keys on purpose: marking k1 and k2 in a must leave those of b
    // unread.
    QVERIFY(store->storeFetch(a, fetchOf(numbered(0, 5))));
    QVERIFY(store->storeFetch(b, fetchOf(numbered(0, 3))));
    QVERIFY(store->markRead(itemId(*store, a, "k1")));
    QVERIFY(store->markRead(itemId(*store, a, "k2")));

    auto counts = [&] {
        QList<qint64> unread;
        const StoreResult<QList<FollowedFeed>> feeds = store->feeds();
        for (const FollowedFeed &feed : *feeds)
            unread << feed.unread;
        return unread;
    };
    // In the order the feeds were followed: 5 less 2 marks, 3, and 0. The feed without items must
    // still be listed.
    QCOMPARE(counts(), (QList<qint64>{3, 3, 0}));
    QCOMPARE(*store->unreadTotal(), 6);
    QVERIFY(store->markAllRead(b));
    QCOMPARE(counts(), (QList<qint64>{3, 0, 0}));
    QCOMPARE(*store->unreadTotal(), 3);
    // Having nothing to mark is a success, unlike marking a single item that is not kept.
    QVERIFY(store->markAllRead(empty));
}

void TestFeedStore::failuresMovesAndGone()
{
    const qint64 feed = *store->follow("http://old.example/feed", "Old");
    QVERIFY(store->storeFetch(feed, fetchOf({item("a", "A"), item("b", "B")})));
    const QDateTime until = Noon.addSecs(3600);
    // The caller supplies the failure count and the store keeps it as given: it reads 2 after this
    // one call.
    QVERIFY(store->recordFailure(feed, "old.example answered 503 Service Unavailable", until, 2,
                                 until));
    FollowedFeed kept = *feedNamed(*store, "http://old.example/feed");
    QCOMPARE(kept.failures, 2);
    QCOMPARE(kept.lastOutcome, "old.example answered 503 Service Unavailable");
    QCOMPARE(kept.nextDue, until);
    QCOMPARE(kept.retryAfter, until);
    // A fetch that works clears the failure count and the retry time and sets the outcome back to
    // "ok".
    QVERIFY(store->storeFetch(feed, fetchOf({item("a", "A"), item("b", "B")})));
    kept = *feedNamed(*store, "http://old.example/feed");
    QCOMPARE(kept.failures, 0);
    QCOMPARE(kept.retryAfter, QDateTime());
    QCOMPARE(kept.lastOutcome, "ok");

    // A move to an address nobody follows keeps the feed as it is.
    QCOMPARE(*store->setAddress(feed, "https://new.example/feed"), feed);
    QVERIFY(!feedNamed(*store, "http://old.example/feed"));
    QCOMPARE(feedNamed(*store, "https://new.example/feed")->id, feed);

    // A move onto a followed address makes one feed of two, the marks of both kept.
    const qint64 other = *store->follow("https://mirror.example/feed", "Mirror");
    QVERIFY(store->storeFetch(other, fetchOf({item("b", "B"), item("c", "C")})));
    QVERIFY(store->markRead(itemId(*store, feed, "a")));
    QVERIFY(store->markRead(itemId(*store, feed, "b")));
    QVERIFY(store->rename(feed, "Mine"));
    // The feed that already had the address survives and its id is returned. The id that was
    // passed in is no longer followed, so callers must go on with the result.
    QCOMPARE(*store->setAddress(feed, "https://mirror.example/feed"), other);
    QCOMPARE(store->feeds()->size(), 1);
    // "b" was read only in the feed that moved, and the merged one is read too. "a" was never in
    // the mirror's own feed, so it is carried over with its mark and comes last.
    QCOMPARE(listed(*store, other), "b* c a*");
    QCOMPARE(feedNamed(*store, "https://mirror.example/feed")->shownTitle(), "Mine");
    QCOMPARE(store->setAddress(feed, "https://x.example/").error(), "the feed is not followed");

    QVERIFY(store->setGone(other));
    kept = *feedNamed(*store, "https://mirror.example/feed");
    QVERIFY(kept.gone);
    QCOMPARE(kept.lastOutcome, "the feed is gone for good (410)");
}

void TestFeedStore::importExport()
{
    // Covers a feed outside any group, two inside one, and one that is followed before the import
    // runs.
    const QByteArray file =
        "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>Elsewhere</title></head><body>\n"
        "<outline type=\"rss\" text=\"Top\" xmlUrl=\"https://top.example/rss\" "
        "htmlUrl=\"https://top.example/\"/>\n"
        "<outline text=\"Science\">\n"
        "<outline type=\"rss\" text=\"Tides\" xmlUrl=\"https://tides.example/rss\"/>\n"
        "<outline type=\"rss\" text=\"Stars\" xmlUrl=\"https://stars.example/rss\"/>\n"
        "</outline>\n"
        "<outline type=\"rss\" text=\"Already\" xmlUrl=\"https://already.example/rss\"/>\n"
        "</body></opml>\n";
    const OpmlRead read = ReadOpml(file);
    QVERIFY(read.ok());
    const qint64 already = *store->follow("https://already.example/rss", "Followed before");
    const StoreResult<ImportSummary> summary = store->importOutlines(read.outlines);
    QVERIFY2(summary.ok(), qPrintable(summary.error()));
    QCOMPARE(summary->added, 3);
    QCOMPARE(summary->alreadyFollowed, 1);
    // Following an address that is already followed returns its id, which serves here as a lookup.
    QVERIFY(store->rename(*store->follow("https://stars.example/rss"), "My stars"));

    QList<OpmlOutline> exported = *store->exportOutlines();
    QStringList shown;
    for (const OpmlOutline &o : exported)
        shown << o.title + "|" + o.address + "|" + o.siteLink + "|" + o.group;
    // The feed followed earlier keeps its place and its own title, not the "Already" of the file.
    // For a renamed feed the user's title is exported.
    QCOMPARE(shown, (QStringList{"Followed before|https://already.example/rss||",
                                 "Top|https://top.example/rss|https://top.example/|",
                                 "Tides|https://tides.example/rss||Science",
                                 "My stars|https://stars.example/rss||Science"}));
    QCOMPARE(feedNamed(*store, "https://already.example/rss")->id, already);

    // The written file, read into a fresh store, gives the same list.
    const OpmlRead again = ReadOpml(WriteOpml(exported, "Wirelark", Noon));
    QVERIFY(again.ok());
    FeedStore fresh;
    QVERIFY(fresh.open(folder->filePath("other/feeds.db")));
    // Nothing is followed in the fresh store, so all four count as added, against three in the
    // first import.
    QCOMPARE(fresh.importOutlines(again.outlines)->added, 4);
    QList<OpmlOutline> reexported = *fresh.exportOutlines();
    QCOMPARE(reexported.size(), exported.size());
    // Compared by position, so the order has to survive writing and reading as well as the fields.
    for (qsizetype i = 0; i < exported.size(); ++i) {
        QCOMPARE(reexported.at(i).title, exported.at(i).title);
        QCOMPARE(reexported.at(i).address, exported.at(i).address);
        QCOMPARE(reexported.at(i).siteLink, exported.at(i).siteLink);
        QCOMPARE(reexported.at(i).group, exported.at(i).group);
    }
}

void TestFeedStore::importFailureChangesNothing()
{
    QVERIFY(store->follow("https://kept.example/rss"));
    QList<OpmlOutline> outlines;
    for (int i = 0; i < 500; ++i)
        outlines.append({QString("Feed %1").arg(i), QString("https://f%1.example/rss").arg(i), "", ""});
    // Placed in the middle, so 250 good outlines come before the one that is refused. None of
    // those may stay followed after the error.
    outlines.insert(250, {"Blank", "", "", ""});
    QCOMPARE(store->importOutlines(outlines).error(), "cannot follow the feeds: a feed needs an address");
    QCOMPARE(store->feeds()->size(), 1);
    QCOMPARE(store->feeds()->constFirst().address, "https://kept.example/rss");
}

void TestFeedStore::openRefused_data()
{
    QTest::addColumn<QByteArray>("contents"); // of the file before it is opened
    QTest::addColumn<QString>("error");        // the end of it

    QTest::newRow("not a database") << QByteArray(8192, 'x') << ": file is not a database";
    // "folder" and "newer" are not written to the file but select a setup in the test. This row's
    // expected message contains the temporary path, so the test fills it in.
    QTest::newRow("a file where the folder should be") << QByteArray("folder") << "";
    QTest::newRow("written by a newer reader")
        << QByteArray("newer") << ": it was written by a newer Wirelark (schema 99; this one knows up to 1)";
}

void TestFeedStore::openRefused()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, error);
    QString file = folder->filePath("refused.db");
    if (contents == "folder") {
        // A plain file stands where a parent folder is needed, so creating the folders beneath it
        // has to fail.
        QFile blocker(folder->filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        file = folder->filePath("blocker/wirelark/feeds.db");
        error = "cannot create the folder " + folder->filePath("blocker/wirelark");
    } else if (contents == "newer") {
        FeedStore older;
        // The store makes a valid file first, so the schema number changed below is the sole
        // reason for the refusal.
        QVERIFY(older.open(file));
        QVERIFY(older.follow("https://kept.example/rss"));
        {
            // The connection and its query live in their own block: removeDatabase has to run
            // after the last object that uses the connection is gone.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec("PRAGMA user_version=99"));
        }
        QSqlDatabase::removeDatabase("newer");
    } else {
        QFile written(file);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(contents);
    }
    FeedStore refused;
    const StoreResult<> opened = refused.open(file);
    QVERIFY(!opened.ok());
    // Compares the end only, as the start of the message can hold a path that differs from run to
    // run.
    QVERIFY2(opened.error().endsWith(error), qPrintable(opened.error()));
    // Nothing works on a store that did not open, and nothing crashes.
    QCOMPARE(refused.feeds().error(), "the feed store is not open");
    QCOMPARE(refused.markRead(1).error(), "the feed store is not open");
}

void TestFeedStore::readOnly_data()
{
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QString>("error");

    QTest::newRow("a folder that cannot be written")
        << false << "cannot open %1: unable to open database file";
    QTest::newRow("a file that cannot be written")
        << true << "cannot open %1: attempt to write a readonly database";
}

void TestFeedStore::readOnly()
{
    QFETCH(bool, fileThere);
    QFETCH(QString, error);
    const QString file = folder->filePath("readonly/feeds.db");
    QVERIFY(QDir().mkpath(folder->filePath("readonly")));
    if (fileThere) {
        FeedStore kept;
        QVERIFY(kept.open(file));
        QVERIFY(kept.follow("https://kept.example/rss"));
    }
    // Others may read and enter but not write. A QTemporaryDir is private to its owner, so without
    // this on both folders the user nobody could not even reach the file.
    const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::ExeOther;
    QVERIFY(QFile::setPermissions(folder->path(), open));
    QVERIFY(QFile::setPermissions(folder->filePath("readonly"), open));
    QString why;
    // Permissions do not stop root, so the open is tried in a child that gives root up. Any other
    // user takes its own write permission on the folder away instead.
    if (geteuid() == 0) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--open-as-nobody", file});
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitCode(), 0);
        why = QString::fromUtf8(child.readAllStandardOutput());
    } else {
        QVERIFY(QFile::setPermissions(folder->filePath("readonly"), QFile::ReadOwner | QFile::ExeOwner));
        FeedStore refused;
        why = refused.open(file).error();
        // Restored before the comparison below, which may leave the function early, so the
        // reopening and the removal of the folder can work.
        QVERIFY(QFile::setPermissions(folder->filePath("readonly"), open));
    }
    QCOMPARE(why, error.arg(file));
    // The refused open must not have harmed the file: it still opens and holds its one feed.
    if (fileThere) {
        FeedStore kept;
        QVERIFY(kept.open(file));
        QCOMPARE(kept.feeds()->size(), 1);
    }
}

void TestFeedStore::dataDirectory_data()
{
    QTest::addColumn<QString>("dataHome"); // relative to the temporary folder; "-" unset
    QTest::addColumn<QString>("expected");

    QTest::newRow("XDG_DATA_HOME") << "xdg" << "xdg/wirelark";
    QTest::newRow("unset: under the home folder") << "-" << "home/.local/share/wirelark";
    QTest::newRow("relative: ignored") << "relative/path" << "home/.local/share/wirelark";
}

void TestFeedStore::dataDirectory()
{
    QFETCH(QString, dataHome);
    QFETCH(QString, expected);
    // Starts empty, so that the variables of the account running the tests have no influence.
    QProcessEnvironment environment;
    environment.insert("HOME", folder->filePath("home"));
    // The relative path is passed as it stands to check that it is ignored, "-" leaves the
    // variable out, and other values become absolute under the temporary folder.
    if (dataHome.startsWith("relative"))
        environment.insert("XDG_DATA_HOME", dataHome);
    else if (dataHome != "-")
        environment.insert("XDG_DATA_HOME", folder->filePath(dataHome));
    const QString data = DataDirectory(environment);
    QCOMPARE(data, folder->filePath(expected));
    FeedStore kept;
    QVERIFY(kept.open(data + "/feeds.db"));
    const QFile::Permissions permissions = QFileInfo(data).permissions();
    QVERIFY(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The folder is created by the open above and must give group and others no access at all.
    QVERIFY(!(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther)));
    QVERIFY(QFileInfo::exists(data + "/feeds.db"));
}

void TestFeedStore::fullDisk()
{
    const qint64 feed = *store->follow("https://full.example/rss");
    QVERIFY(store->storeFetch(feed, fetchOf(numbered(0, 20))));
    // Looked up before the limit is in force, so the failing part tests the store's calls and not
    // this helper.
    const qint64 first = itemId(*store, feed, "k0");
    const QString before = listed(*store, feed);
    {
        // No file of this process may grow past a byte: every write fails.
        FileSizeLimit full(1);
        const StoreResult<> mark = store->markRead(first);
        QVERIFY(!mark.ok());
        QVERIFY2(mark.error().startsWith("cannot keep the mark: "), qPrintable(mark.error()));
        // Overlaps the kept items in k10 to k19, so the failing fetch would both update and add;
        // neither may show afterwards.
        const StoreResult<FetchStored> fetch =
            store->storeFetch(feed, fetchOf(numbered(10, 2000, 1000), Noon.addSecs(60)));
        QVERIFY(!fetch.ok());
        QVERIFY2(fetch.error().startsWith("cannot keep the fetch: "), qPrintable(fetch.error()));
        QVERIFY(!store->follow("https://another.example/rss").ok());
        // What the store answers is still what the file holds.
        QCOMPARE(listed(*store, feed), before);
        QCOMPARE(store->feeds()->size(), 1);
    }
    // Room again: the same calls work, on the same open store and after reopening.
    QVERIFY(store->markRead(first));
    QVERIFY(store->storeFetch(feed, fetchOf(numbered(10, 2000, 1000), Noon.addSecs(60))));
    // The assignment destroys the old store, and with it its connection, before the new one opens
    // the file.
    store = std::make_unique<FeedStore>();
    QVERIFY(store->open(path));
    // 20 items and 2000 more, of which 10 are the same. The sum has to stay within MostKept.
    QCOMPARE(store->items(feed)->size(), 2010);
    // Positions 0 to 1999 are k10 to k2009, the items in the feed. The ten that left it follow,
    // with the mark made once there was room again.
    QCOMPARE(listed(*store, feed).section(' ', 2000), "k0* k1 k2 k3 k4 k5 k6 k7 k8 k9");
}

void TestFeedStore::killed_data()
{
    QTest::addColumn<int>("linesBeforeKill");
    QTest::newRow("early") << 30;
    // By mark 400 the child has printed 400 marks and 16 follows. Those 416 lines are out once its
    // second repeated fetch returned, so 420 lies four marks past it.
    QTest::newRow("around a fetch") << 420;
    QTest::newRow("late") << 1500;
}

void TestFeedStore::killed()
{
    QFETCH(int, linesBeforeKill);
    const qint64 feed = *store->follow("https://killed.example/rss");
    QVERIFY(store->storeFetch(feed, fetchOf(numbered(0, KilledItems))));
    // Closes the parent's connection, so the child alone has the database open while it writes.
    store.reset();

    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {"--write-until-killed", path});
    QVERIFY(writer.waitForStarted(10000));
    QList<QByteArray> lines;
    QByteArray pending;
    // Moves complete lines from the output to the list. An unfinished tail stays pending, and what
    // a kill cut short is never taken for a whole line.
    auto take = [&] {
        pending += writer.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            lines << pending.left(end);
            pending.remove(0, end + 1);
        }
    };
    QDeadlineTimer deadline(60000);
    // Also ends when the child stops by itself or after a minute, so a broken child fails the
    // check below instead of hanging the suite.
    while (lines.size() < linesBeforeKill && !deadline.hasExpired() &&
           writer.state() == QProcess::Running) {
        writer.waitForReadyRead(100);
        take();
    }
    QVERIFY2(lines.size() >= linesBeforeKill, writer.readAllStandardError().constData());
    writer.kill();
    QVERIFY(writer.waitForFinished(10000));
    // Shows that the kill hit a running process; a child that had finished its loop would have
    // exited normally and proved nothing.
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
    take(); // what it printed before the kill was committed too

    store = std::make_unique<FeedStore>();
    QVERIFY(store->open(path));
    QSet<qint64> read;
    const StoreResult<QList<StoredItem>> items = store->items(feed);
    for (const StoredItem &stored : *items) {
        if (stored.read)
            read.insert(stored.id);
    }
    int marks = 0;
    for (const QByteArray &line : std::as_const(lines)) {
        // Skips the letter and the space that start each line, leaving an item id after "m" or an
        // address after "f".
        const QByteArray value = line.mid(2);
        if (line.startsWith("m ")) {
            ++marks;
            // Checked in one direction only: the store may hold more marks than were printed,
            // because the kill can fall between a commit and its line.
            QVERIFY2(read.contains(value.toLongLong()), line.constData());
        } else {
            QVERIFY2(feedNamed(*store, QString::fromUtf8(value)), line.constData());
        }
    }
    // Without any mark among the lines the loop would pass and have checked no mark at all.
    QVERIFY(marks > 0);
    // Wherever the kill fell in a repeated fetch, no item may be missing or doubled.
    QCOMPARE(store->items(feed)->size(), KilledItems);
}

// Written out because the program is also its own child process. The two switches are handled
// before the test library sees the arguments, and the application object comes first because the
// tests ask it for the path of this executable.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--write-until-killed") == 0)
        return writeUntilKilled(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--open-as-nobody") == 0)
        return openAsNobody(QString::fromLocal8Bit(argv[2]));
    TestFeedStore suite;
    return QTest::qExec(&suite, argc, argv);
}

#include "tst_feedstore.moc"
