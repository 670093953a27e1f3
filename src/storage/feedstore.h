// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "parsing/opml.h"

class QSqlQuery;

#include <QDateTime>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>
#include <utility>
#include <variant>

// What a call of the store came to: its value, or why not in words ("cannot mark the item
// read: database or disk is full"). std::expected is C++23; this is the part the store needs.
template <typename T = std::monostate> class StoreResult
{
public:
    StoreResult(T value) : state(std::move(value)) {} // NOLINT(google-explicit-constructor)
    static StoreResult failed(QString why)
    {
        StoreResult result{T{}};
        result.state = Why{std::move(why)};
        return result;
    }

    bool ok() const { return state.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T &operator*() const { return std::get<0>(state); }
    const T *operator->() const { return &std::get<0>(state); }
    // Empty when the call did what it promises.
    QString error() const { return ok() ? QString() : std::get<1>(state).text; }

private:
    struct Why
    {
        QString text;
    };
    std::variant<T, Why> state;
};

// A feed the reader follows, as kept, with its count of unread items.
struct FollowedFeed
{
    qint64 id = 0;
    QString address;
    QString title;                    // as the feed names itself
    std::optional<QString> userTitle; // the user's name for it, when renamed
    QString siteLink;
    QString group; // empty outside any group
    qint64 position = 0; // the order followed; the list is in this order
    QString etag;
    QString lastModified;
    QDateTime retryAfter; // no fetch before this; invalid when the host asked for no wait
    QDateTime nextDue;    // invalid: due at once
    int failures = 0;     // failed fetches since the last one that worked
    QString lastOutcome;  // "ok", or why the last fetch failed; empty before the first
    bool gone = false;    // the host answered 410 Gone
    QDateTime lastFetched;
    qint64 unread = 0;

    // The name to show: the user's, else the feed's own, else its address.
    QString shownTitle() const;
};

// One item of a fetched feed, as the caller read it.
struct FetchedItem
{
    QString key; // what marks are kept by: the guid, else the link, else the title
    QString title;
    QString link;
    QDateTime date; // invalid when the item has none
    QString description;
    bool html = false;
    QString enclosureUrl;
    QString enclosureType;
    qint64 enclosureLength = -1; // -1: not given
};

// One kept item.
struct StoredItem
{
    qint64 id = 0;
    qint64 feed = 0;
    FetchedItem item;
    bool read = false;
    bool inFeed = false; // listed in the feed's last fetch
    int feedOrder = 0;   // its place in the last fetch that listed it, 0 at the top
    QDateTime firstSeen;
};

// A fetch that worked: the items in the order the feed lists them, and what the next fetch
// needs.
struct FeedFetch
{
    QList<FetchedItem> items;
    bool notModified = false; // a 304: the items are as before and are not touched
    QString feedTitle;        // the feed's own title and site; empty leaves them as they were
    QString siteLink;
    QString etag; // empty: the answer gave none
    QString lastModified;
    QDateTime fetchedAt;
    QDateTime nextDue;
    QString outcome = QStringLiteral("ok");
};

struct FetchStored
{
    int added = 0;   // items not kept before: they start unread
    int dropped = 0; // items no longer in the feed that went past the bound and were let go
};

struct ImportSummary
{
    int added = 0;
    int alreadyFollowed = 0;
};

// The reader's memory of the feeds it follows and their items, in one SQLite file. Each call
// is a transaction of its own, committed before it returns: what a call said it kept
// survives the process being killed. A call that fails changes nothing and says why. The
// store keeps no copy of its own, so what it answers is always what the file holds. One
// thread uses an instance.
class FeedStore
{
public:
    // A feed keeps up to this many items; past it, those that left the feed go, the ones
    // first seen earliest first.
    static constexpr int MostKept = 10000;

    FeedStore();
    ~FeedStore();
    FeedStore(const FeedStore &) = delete;
    FeedStore &operator=(const FeedStore &) = delete;

    // Opens the file, creating it (and its folder, open to its owner only) when missing, and
    // brings its schema up to date. Fails in words on a folder that cannot be written, a
    // file that is no database or was written by a newer reader, a full disk.
    StoreResult<> open(const QString &path);
    QString path() const { return file; }

    // Follows the address (trimmed) at the end of the list and gives its id; an address
    // followed already keeps all it has and gives its id.
    StoreResult<qint64> follow(const QString &address, const QString &title = {},
                               const QString &siteLink = {}, const QString &group = {});
    // Forgets the feed and its items.
    StoreResult<> unfollow(qint64 feed);
    // The user's name for the feed; an empty one goes back to the feed's own.
    StoreResult<> rename(qint64 feed, const QString &title);
    // Every followed feed in the order followed, with its unread count.
    StoreResult<QList<FollowedFeed>> feeds();
    // One of them as feeds() lists it; nothing when it is not followed.
    StoreResult<std::optional<FollowedFeed>> feed(qint64 id);
    StoreResult<qint64> unreadTotal();
    // The kept items of a feed, newest first by date; items without a date after those with
    // one, in the feed's order, the ones still in the feed before the ones that left it.
    StoreResult<QList<StoredItem>> items(qint64 feed);
    // Marks one item read (or unread again). When this returns ok the mark is on disk.
    StoreResult<> markRead(qint64 item, bool read = true);
    // The feed a kept item belongs to.
    StoreResult<qint64> feedOf(qint64 item);
    StoreResult<> markAllRead(qint64 feed);

    // Keeps a fetch that worked, all of it or nothing: new items unread, known ones updated
    // with their marks kept, items that left the feed kept up to MostKept in all, the
    // validators and next due time replaced, the failure count cleared.
    StoreResult<FetchStored> storeFetch(qint64 feed, const FeedFetch &fetch);
    // Keeps a fetch that failed: why, when to try again, the failures so far, and how long
    // the host asked us to wait (invalid: it did not ask).
    StoreResult<> recordFailure(qint64 feed, const QString &reason, const QDateTime &nextDue,
                                int failures, const QDateTime &retryAfter = {});
    // The feed moved for good (301). When the new address is followed already the two
    // become one, the other's id and place kept, the read marks of both kept. Gives the id
    // the feed now has.
    StoreResult<qint64> setAddress(qint64 feed, const QString &address);
    // The host answered 410: the feed is kept, marked gone, and should not be fetched.
    StoreResult<> setGone(qint64 feed);

    // Follows every outline not followed yet, in order, all or nothing.
    StoreResult<ImportSummary> importOutlines(const QList<OpmlOutline> &outlines);
    // The followed feeds in order, titled as shown (the user's name when given).
    StoreResult<QList<OpmlOutline>> exportOutlines();

private:
    class Transaction;
    static bool run(QSqlQuery &query, QLatin1String statement, const QVariantList &values);
    // One statement with its values bound; with notFound, it must change exactly one row.
    StoreResult<> change(QLatin1String statement, const QVariantList &values,
                         const QString &cannot, const QString &notFound = {});
    StoreResult<> migrate();
    StoreResult<std::optional<qint64>> feedOf(const QString &address);
    StoreResult<> feedExists(qint64 feed);

    QString connection;
    QString file;
    bool opened = false;
};
