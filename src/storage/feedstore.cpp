// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/feedstore.h"

#include <algorithm>

#include "core/settings.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Each step brings the file from the version before it to its own (PRAGMA user_version),
// in one transaction. Times are milliseconds since the epoch, UTC.
struct SchemaStep
{
    // The number user_version holds once this step is committed. Steps stand in rising order,
    // since migrate() takes the last one's number as the newest.
    int version;
    // Run one after another in list order, so a table must be created before the index that names
    // it.
    QList<QLatin1String> statements;
};

// Built on the first call and kept for the rest of the run. A file already at version 1 skips step
// 1, so a change to the tables has to come as a further step at the end of the list; an edit to
// step 1 would reach new files only. The UNIQUE (feed, key) of items is what the upsert in
// storeFetch() and the merge in setAddress() rely on.
const QList<SchemaStep> &schemaSteps()
{
    static const QList<SchemaStep> steps = {
        {1,
         {
             QLatin1String("CREATE TABLE feeds (id INTEGER PRIMARY KEY, "
                           "address TEXT NOT NULL UNIQUE, title TEXT NOT NULL DEFAULT '', "
                           "user_title TEXT, site_link TEXT NOT NULL DEFAULT '', "
                           "folder TEXT NOT NULL DEFAULT '', position INTEGER NOT NULL, "
                           "etag TEXT, last_modified TEXT, retry_after INTEGER, "
                           "next_due INTEGER, failures INTEGER NOT NULL DEFAULT 0, "
                           "last_outcome TEXT NOT NULL DEFAULT '', "
                           "gone INTEGER NOT NULL DEFAULT 0, last_fetched INTEGER)"),
             QLatin1String("CREATE TABLE items (id INTEGER PRIMARY KEY, "
                           "feed INTEGER NOT NULL REFERENCES feeds (id) ON DELETE CASCADE, "
                           "key TEXT NOT NULL, title TEXT NOT NULL, link TEXT NOT NULL, "
                           "published INTEGER, description TEXT NOT NULL, "
                           "html INTEGER NOT NULL, enclosure_url TEXT NOT NULL, "
                           "enclosure_type TEXT NOT NULL, enclosure_length INTEGER NOT NULL, "
                           "read INTEGER NOT NULL DEFAULT 0, feed_order INTEGER NOT NULL, "
                           "in_feed INTEGER NOT NULL, first_seen INTEGER NOT NULL, "
                           "UNIQUE (feed, key))"),
             // The feed list counts each feed's unread items from this index alone.
             QLatin1String("CREATE INDEX items_unread ON items (feed) WHERE read = 0"),
         }},
    };
    return steps;
}

// How long a statement waits for a lock held by another connection before it fails: 5000 ms is
// five seconds.
constexpr int BusyTimeoutMs = 5000;
const QString NotOpen = QStringLiteral("the feed store is not open");
// Counted in QString's UTF-16 units after trimming; 8192 still passes, 8193 is refused.
constexpr qsizetype MaxAddressLength = 8192;

// Prefers the database's own words to Qt's combined text, and folds line breaks and runs of spaces
// so the reason fits on one line.
QString errorText(const QSqlError &error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.simplified();
}

// Joins what was attempted with the query's last error, as in "cannot read the item: reason". The
// query must be the one that failed, with nothing run on it since. T has to be named when the
// caller returns a value; without it the result is the plain StoreResult<>.
template <typename T = std::monostate>
StoreResult<T> failure(const QString &what, const QSqlQuery &query)
{
    return StoreResult<T>::failed(what + QStringLiteral(": ") + errorText(query.lastError()));
}

// An invalid time becomes a typed null and is stored as NULL. The epoch itself is a valid time and
// is stored as 0, so the two stay apart.
QVariant timeValue(const QDateTime &time)
{
    return time.isValid() ? QVariant(time.toMSecsSinceEpoch()) : QVariant(QMetaType::fromType<qint64>());
}

// The reverse of timeValue(): NULL reads as an invalid QDateTime, a number as UTC, whatever the
// zone of the time that was stored.
QDateTime timeOf(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// Null and empty text both become NULL, which the coalesce() calls in the SQL read as "nothing
// given". Use text() instead for a NOT NULL column.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// A non-null string for NOT NULL columns: a null QString binds as NULL.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// Returns what is wrong, or nullopt when the address may be stored. It does not trim, so callers
// pass the trimmed text; otherwise an address of blanks alone would pass as non-empty.
std::optional<QString> checkAddress(const QString &address)
{
    if (address.isEmpty())
        return QStringLiteral("a feed needs an address");
    if (address.size() > MaxAddressLength)
        return QStringLiteral("the address is longer than %1 characters").arg(MaxAddressLength);
    return std::nullopt;
}

// Numbers the connection names. It is atomic so that stores made in different threads still draw
// different numbers.
QAtomicInteger<quint64> connections;

} // namespace

// The user's title wins, then the feed's own, then the address, so a feed that has not been
// fetched yet and has no title still shows something.
QString FollowedFeed::shownTitle() const
{
    if (userTitle && !userTitle->isEmpty())
        return *userTitle;
    return title.isEmpty() ? address : title;
}

// Begins a write transaction and rolls it back when it goes out of scope uncommitted, a
// failed commit included.
class FeedStore::Transaction
{
public:
    // A constructor has no result to return, so a failed BEGIN is kept in beginError and the
    // caller must check error() before its first statement. SQLite does not nest transactions: a
    // method that holds one of these must not call another that begins its own. feedExists(),
    // feedOf() and run() begin none.
    explicit Transaction(const QString &connection) : db(QSqlDatabase::database(connection, false))
    {
        QSqlQuery query(db);
        // Takes the write lock now: a transaction that upgrades later can fail instead of
        // waiting for another reader process.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            beginError = errorText(query.lastError());
    }
    // Every early return between BEGIN and commit() ends here, which is why the methods can simply
    // return a failure halfway. Nothing is rolled back when BEGIN itself failed, since no
    // transaction of this object is open then.
    ~Transaction()
    {
        if (beginError.isEmpty() && !committed) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("ROLLBACK"));
        }
    }
    // A copy would roll back the same transaction a second time.
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Empty when the transaction began.
    const QString &error() const { return beginError; }
    // Returns the reason for a failure, or an empty string on success. After a failed COMMIT
    // committed stays false, so the destructor still rolls back and the connection is free for the
    // next BEGIN.
    QString commit()
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("COMMIT")))
            return errorText(query.lastError());
        committed = true;
        return {};
    }

private:
    // A handle to the store's shared connection, not a connection of its own: queries made
    // elsewhere under the same name run inside this transaction.
    QSqlDatabase db;
    // Doubles as the flag for whether a transaction is open: the destructor rolls back only while
    // this is empty.
    QString beginError;
    bool committed = false;
};

// Qt keeps connections in a table by name, so each store takes its own: the first is
// wirelark-feeds-0, the next wirelark-feeds-1. The connection itself is added by open().
FeedStore::FeedStore()
    : connection(QStringLiteral("wirelark-feeds-%1").arg(connections.fetchAndAddRelaxed(1)))
{}

// The inner block lets the local handle go before removeDatabase(), which warns that the
// connection is still in use while a handle to it lives. A store that was never opened gets an
// invalid handle here, which is not open, and the removal finds nothing to remove.
FeedStore::~FeedStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Opens or creates the file at path, sets the connection up, brings the schema up to date, and
// only then sets opened. Each failure after the database was opened closes it again. It may be
// called again, also with another path: the connection's name is reused and the earlier database
// closed first.
StoreResult<> FeedStore::open(const QString &path)
{
    file = path;
    // Cleared before anything can fail, so after a failed reopening the other methods answer with
    // NotOpen rather than work on a half-prepared connection.
    opened = false;
    const QString folder = QFileInfo(path).absolutePath();
    // SQLite creates a missing file but not the folder it lies in.
    if (!MakePrivateDirectory(folder))
        return StoreResult<>::failed(QStringLiteral("cannot create the folder ") + folder);
    // Adding a connection under a name already in the table would replace the old one with a
    // warning, so a second open() takes the existing one. The false keeps Qt from opening it
    // before the new path is set.
    QSqlDatabase db = QSqlDatabase::contains(connection)
                          ? QSqlDatabase::database(connection, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    if (db.isOpen())
        db.close();
    db.setDatabaseName(path);
    // The driver reads its options and the file name when it opens, so both must be set before
    // db.open().
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    const QString cannot = QStringLiteral("cannot open ") + path;
    if (!db.open())
        return StoreResult<>::failed(cannot + QStringLiteral(": ") + errorText(db.lastError()));
    QSqlQuery pragma(db);
    // The write-ahead log with synchronous=NORMAL: a commit is in the log when the call
    // returns, so a killed process loses nothing it reported, and a mark costs no disk sync,
    // which a desktop program making one per click wants (only a power cut can lose the
    // last commits, never the file). The first statement to read the file also finds one that
    // is no database.
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.next()) {
        // The reason is copied before the database is closed, here and below, because it comes
        // from the query's state.
        const QString why = errorText(pragma.lastError());
        db.close();
        return StoreResult<>::failed(cannot + QStringLiteral(": ") + why);
    }
    if (pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        db.close();
        return StoreResult<>::failed(cannot + QStringLiteral(": the file cannot be written"));
    }
    // Ends the journal_mode statement, which still has its row open; SQLite refuses to change the
    // synchronous setting inside a transaction.
    pragma.finish();
    // Both settings belong to the connection and not to the file, so they are needed at each open.
    // foreign_keys has no effect inside a transaction, hence it comes before migrate() begins one;
    // without it the REFERENCES clause of items would not be enforced.
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
        !pragma.exec(QStringLiteral("PRAGMA foreign_keys=ON"))) {
        const QString why = errorText(pragma.lastError());
        db.close();
        return StoreResult<>::failed(cannot + QStringLiteral(": ") + why);
    }
    // Runs while opened is still false, so migrate() must not use methods that check that flag.
    StoreResult<> migrated = migrate();
    if (!migrated) {
        db.close();
        return StoreResult<>::failed(cannot + QStringLiteral(": ") + migrated.error());
    }
    opened = true;
    return std::monostate{};
}

// Compares the file's version with the steps and runs those above it. A new file has user_version
// 0, so it gets step 1 and becomes version 1; a file at 1 runs nothing. Each step has its own
// transaction, so if a later step failed, the earlier ones would stay and the next open would go
// on from there.
StoreResult<> FeedStore::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    int version = 0;
    {
        // The block ends the reading query before a step begins its transaction.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return failure(QStringLiteral("cannot read the schema version"), query);
        version = query.value(0).toInt();
    }
    const int newest = schemaSteps().constLast().version;
    // Refused rather than opened, since this program cannot know what a later schema expects of
    // the rows it would write.
    if (version > newest)
        return StoreResult<>::failed(
            QStringLiteral("it was written by a newer Wirelark (schema %1; this one knows up to %2)")
                .arg(version)
                .arg(newest));
    for (const SchemaStep &step : schemaSteps()) {
        if (step.version <= version)
            continue;
        // Declared inside the loop, so it ends with its step. user_version is part of the file and
        // is rolled back with the tables, so the number cannot run ahead of the schema.
        Transaction transaction(connection);
        if (!transaction.error().isEmpty())
            return StoreResult<>::failed(transaction.error());
        QSqlQuery query(db);
        for (const QLatin1String statement : step.statements) {
            if (!query.exec(statement))
                return failure(QStringLiteral("cannot bring the schema to version %1").arg(step.version),
                               query);
        }
        // A pragma takes no bound value; the number is ours.
        if (!query.exec(QStringLiteral("PRAGMA user_version=%1").arg(step.version)))
            return failure(QStringLiteral("cannot record the schema version"), query);
        if (const QString why = transaction.commit(); !why.isEmpty())
            return StoreResult<>::failed(why);
    }
    return std::monostate{};
}

// Looks a feed up by its exact address; the caller trims it first. Not finding one is a success
// holding nullopt, so callers test two things: the result for an error, then the optional for a
// feed.
StoreResult<std::optional<qint64>> FeedStore::feedOf(const QString &address)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.prepare(QStringLiteral("SELECT id FROM feeds WHERE address = ?"));
    query.addBindValue(address);
    if (!query.exec())
        return failure<std::optional<qint64>>(QStringLiteral("cannot look the feed up"), query);
    if (query.next())
        return std::optional<qint64>(query.value(0).toLongLong());
    return std::optional<qint64>();
}

// Unlike feedOf(), a missing feed is a failure here, so a caller can hand the result straight on.
// Called inside a write transaction, its answer holds until the commit, because no other
// connection can delete the feed meanwhile.
StoreResult<> FeedStore::feedExists(qint64 feed)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.prepare(QStringLiteral("SELECT 1 FROM feeds WHERE id = ?"));
    query.addBindValue(feed);
    if (!query.exec())
        return failure(QStringLiteral("cannot look the feed up"), query);
    if (!query.next())
        return StoreResult<>::failed(QStringLiteral("the feed is not followed"));
    return std::monostate{};
}

// The values go to the question marks in order. prepare() drops the query's former statement and
// values, so one query can serve a chain of run() calls, and after a false its lastError() is that
// of the call that failed.
bool FeedStore::run(QSqlQuery &query, QLatin1String statement, const QVariantList &values)
{
    query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

// For changes that take a single statement, which SQLite commits by itself, so no Transaction is
// needed. With notFound given, exactly one row must have matched; with it empty, any number will
// do, zero included.
StoreResult<> FeedStore::change(QLatin1String statement, const QVariantList &values,
                                const QString &cannot, const QString &notFound)
{
    if (!opened)
        return StoreResult<>::failed(NotOpen);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!run(query, statement, values))
        return failure(cannot, query);
    // SQLite counts the rows the WHERE clause matched, not those whose values differ, so marking
    // an item read twice still counts as one row and succeeds.
    if (!notFound.isEmpty() && query.numRowsAffected() != 1)
        return StoreResult<>::failed(notFound);
    return std::monostate{};
}

// Follows one feed as an import of one outline, so the rules for addresses and positions live in
// importOutlines() alone. An address already followed is no failure: its row is left as it is, the
// title and group given here are not applied, and its id is returned.
StoreResult<qint64> FeedStore::follow(const QString &address, const QString &title,
                                      const QString &siteLink, const QString &group)
{
    StoreResult<ImportSummary> done =
        importOutlines({OpmlOutline{title, address, siteLink, group}});
    if (!done)
        return StoreResult<qint64>::failed(done.error());
    // The import stored the trimmed address, so the lookup has to trim too. It runs after the
    // import's commit.
    StoreResult<std::optional<qint64>> id = feedOf(address.trimmed());
    if (!id)
        return StoreResult<qint64>::failed(id.error());
    if (!*id)
        return StoreResult<qint64>::failed(QStringLiteral("the feed was not kept"));
    return **id;
}

// Removes the feed and its items together or not at all; an id that is not followed is a failure.
StoreResult<> FeedStore::unfollow(qint64 feed)
{
    if (!opened)
        return StoreResult<>::failed(NotOpen);
    Transaction transaction(connection);
    if (!transaction.error().isEmpty())
        return StoreResult<>::failed(QStringLiteral("cannot unfollow: ") + transaction.error());
    if (StoreResult<> exists = feedExists(feed); !exists)
        return exists;
    QSqlQuery query(QSqlDatabase::database(connection, false));
    // Items go first, as they refer to the feed. The || stops at the first failure, leaving its
    // error in query for the message.
    if (!run(query, QLatin1String("DELETE FROM items WHERE feed = ?"), {feed}) ||
        !run(query, QLatin1String("DELETE FROM feeds WHERE id = ?"), {feed}))
        return failure(QStringLiteral("cannot unfollow"), query);
    if (const QString why = transaction.commit(); !why.isEmpty())
        return StoreResult<>::failed(QStringLiteral("cannot unfollow: ") + why);
    return std::monostate{};
}

// Sets the user's title, not the feed's. A blank one is stored as NULL, which gives the feed's own
// title back; a fetch never writes this column.
StoreResult<> FeedStore::rename(qint64 feed, const QString &title)
{
    return change(QLatin1String("UPDATE feeds SET user_title = ? WHERE id = ?"),
                  {textOrNull(title.trimmed()), feed}, QStringLiteral("cannot rename the feed"),
                  QStringLiteral("the feed is not followed"));
}

namespace {

// The columns feeds() and feed() read, in the order FollowedOf takes them.
const QString FollowedColumns = QStringLiteral(
    "SELECT id, address, title, user_title, site_link, folder, position, etag, "
    "last_modified, retry_after, next_due, failures, last_outcome, gone, last_fetched, "
    "(SELECT count(*) FROM items WHERE items.feed = feeds.id AND items.read = 0) "
    "FROM feeds ");

// Reads the columns by number, 0 for id to 15 for the unread count, so a change to FollowedColumns
// must be made here at the same place.
FollowedFeed FollowedOf(const QSqlQuery &query)
{
    FollowedFeed feed;
    feed.id = query.value(0).toLongLong();
    feed.address = query.value(1).toString();
    feed.title = query.value(2).toString();
    // NULL means the user gave no title, and userTitle then stays without a value; toString()
    // alone would turn it into an empty string.
    if (!query.isNull(3))
        feed.userTitle = query.value(3).toString();
    feed.siteLink = query.value(4).toString();
    feed.group = query.value(5).toString();
    feed.position = query.value(6).toLongLong();
    feed.etag = query.value(7).toString();
    feed.lastModified = query.value(8).toString();
    feed.retryAfter = timeOf(query.value(9));
    feed.nextDue = timeOf(query.value(10));
    feed.failures = query.value(11).toInt();
    feed.lastOutcome = query.value(12).toString();
    feed.gone = query.value(13).toBool();
    feed.lastFetched = timeOf(query.value(14));
    feed.unread = query.value(15).toLongLong();
    return feed;
}

} // namespace

// Position decides the order, and id settles equal positions so that the order does not change
// between calls.
StoreResult<QList<FollowedFeed>> FeedStore::feeds()
{
    if (!opened)
        return StoreResult<QList<FollowedFeed>>::failed(NotOpen);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    // Tells the driver that rows are read once from first to last, so it need not cache them. It
    // must be set before the query runs.
    query.setForwardOnly(true);
    if (!query.exec(FollowedColumns + QStringLiteral("ORDER BY position, id")))
        return failure<QList<FollowedFeed>>(QStringLiteral("cannot list the feeds"), query);
    QList<FollowedFeed> list;
    while (query.next())
        list.append(FollowedOf(query));
    return list;
}

// A feed that is not followed is a success holding nullopt, not a failure; only a closed store or
// a failed query is an error.
StoreResult<std::optional<FollowedFeed>> FeedStore::feed(qint64 id)
{
    if (!opened)
        return StoreResult<std::optional<FollowedFeed>>::failed(NotOpen);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(FollowedColumns + QStringLiteral("WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec())
        return failure<std::optional<FollowedFeed>>(QStringLiteral("cannot read the feed"), query);
    if (!query.next())
        return std::optional<FollowedFeed>();
    return std::optional<FollowedFeed>(FollowedOf(query));
}

// Counts across the items of all feeds, those that have left their feed included, as the per-feed
// count in FollowedColumns does.
StoreResult<qint64> FeedStore::unreadTotal()
{
    if (!opened)
        return StoreResult<qint64>::failed(NotOpen);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(QStringLiteral("SELECT count(*) FROM items WHERE read = 0")) || !query.next())
        return failure<qint64>(QStringLiteral("cannot count the unread items"), query);
    return query.value(0).toLongLong();
}

// A feed with no items and an id that is not followed both give an empty list. The order:
// "published IS NULL" is 0 for dated items and 1 for undated ones, so dated ones come first,
// newest at the top. Equal dates and undated items put those still in the feed first, in the
// feed's order, then the higher id.
StoreResult<QList<StoredItem>> FeedStore::items(qint64 feed)
{
    if (!opened)
        return StoreResult<QList<StoredItem>>::failed(NotOpen);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT id, key, title, link, published, description, html, enclosure_url, "
        "enclosure_type, enclosure_length, read, in_feed, feed_order, first_seen "
        "FROM items WHERE feed = ? "
        "ORDER BY published IS NULL, published DESC, in_feed DESC, feed_order, id DESC"));
    query.addBindValue(feed);
    if (!query.exec())
        return failure<QList<StoredItem>>(QStringLiteral("cannot read the items"), query);
    QList<StoredItem> list;
    // The numbers follow the SELECT above, where read, in_feed, feed_order and first_seen are
    // columns 10 to 13.
    while (query.next()) {
        StoredItem stored;
        stored.id = query.value(0).toLongLong();
        stored.feed = feed;
        stored.item.key = query.value(1).toString();
        stored.item.title = query.value(2).toString();
        stored.item.link = query.value(3).toString();
        stored.item.date = timeOf(query.value(4));
        stored.item.description = query.value(5).toString();
        stored.item.html = query.value(6).toBool();
        stored.item.enclosureUrl = query.value(7).toString();
        stored.item.enclosureType = query.value(8).toString();
        stored.item.enclosureLength = query.value(9).toLongLong();
        stored.read = query.value(10).toBool();
        stored.inFeed = query.value(11).toBool();
        stored.feedOrder = query.value(12).toInt();
        stored.firstSeen = timeOf(query.value(13));
        list.append(std::move(stored));
    }
    return list;
}

StoreResult<> FeedStore::markRead(qint64 item, bool read)
{
    // One statement is one transaction: committed when exec returns.
    return change(QLatin1String("UPDATE items SET read = ? WHERE id = ?"), {read ? 1 : 0, item},
                  QStringLiteral("cannot keep the mark"), QStringLiteral("the item is not kept"));
}

// The feed an item belongs to, by the item's id; the overload above takes an address. Here a
// missing item is a failure, since a kept item always has a feed.
StoreResult<qint64> FeedStore::feedOf(qint64 item)
{
    if (!opened)
        return StoreResult<qint64>::failed(NotOpen);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.prepare(QStringLiteral("SELECT feed FROM items WHERE id = ?"));
    query.addBindValue(item);
    if (!query.exec())
        return failure<qint64>(QStringLiteral("cannot read the item"), query);
    if (!query.next())
        return StoreResult<qint64>::failed(QStringLiteral("the item is not kept"));
    return query.value(0).toLongLong();
}

// Passes no notFound text: a feed with nothing unread matches no row, and that is a success. So is
// an id that is not followed.
StoreResult<> FeedStore::markAllRead(qint64 feed)
{
    return change(QLatin1String("UPDATE items SET read = 1 WHERE feed = ? AND read = 0"), {feed},
                  QStringLiteral("cannot keep the marks"));
}

// Stores a successful fetch in one transaction: the items as the feed lists them now, then the
// feed's own row. When fetch.notModified is set, the items are left alone, added and dropped keep
// their initial values, and only the row is updated. A failed fetch goes to recordFailure()
// instead.
StoreResult<FetchStored> FeedStore::storeFetch(qint64 feed, const FeedFetch &fetch)
{
    if (!opened)
        return StoreResult<FetchStored>::failed(NotOpen);
    const QString cannot = QStringLiteral("cannot keep the fetch");
    Transaction transaction(connection);
    if (!transaction.error().isEmpty())
        return StoreResult<FetchStored>::failed(cannot + QStringLiteral(": ") + transaction.error());
    if (StoreResult<> exists = feedExists(feed); !exists)
        return StoreResult<FetchStored>::failed(exists.error());
    // One time serves the whole fetch, so items first seen together share first_seen and the
    // trimming below orders them by id.
    const QDateTime fetchedAt = fetch.fetchedAt.isValid() ? fetch.fetchedAt : QDateTime::currentDateTimeUtc();
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    FetchStored stored;

    if (!fetch.notModified) {
        // The keys as they were before this fetch. They are needed only for counting: the upsert
        // does not tell whether it inserted a row or updated one.
        QSet<QString> known;
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT key FROM items WHERE feed = ?"));
        query.addBindValue(feed);
        if (!query.exec())
            return failure<FetchStored>(cannot, query);
        while (query.next())
            known.insert(query.value(0).toString());
        // Clears the flag for the whole feed before the upsert sets it again for each listed item,
        // so what still has 0 afterwards has left the feed. The order matters: run after the loop,
        // it would mark the listed items as gone.
        query.prepare(QStringLiteral("UPDATE items SET in_feed = 0 WHERE feed = ? AND in_feed = 1"));
        query.addBindValue(feed);
        if (!query.exec())
            return failure<FetchStored>(cannot, query);

        // A known item takes what the feed says now and keeps its mark and first sight.
        QSqlQuery upsert(db);
        // Prepared once and run for each item; after an exec the next addBindValue() starts again
        // at the first question mark.
        upsert.prepare(QStringLiteral(
            "INSERT INTO items (feed, key, title, link, published, description, html, "
            "enclosure_url, enclosure_type, enclosure_length, feed_order, in_feed, first_seen) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?) "
            "ON CONFLICT (feed, key) DO UPDATE SET title = excluded.title, "
            "link = excluded.link, published = excluded.published, "
            "description = excluded.description, html = excluded.html, "
            "enclosure_url = excluded.enclosure_url, enclosure_type = excluded.enclosure_type, "
            "enclosure_length = excluded.enclosure_length, feed_order = excluded.feed_order, "
            "in_feed = 1"));
        QSet<QString> listed;
        // Counts stored items, not listed ones: keys A, B, A, C give A 0, B 1 and C 2, with no gap
        // for the repeated A.
        int order = 0;
        for (const FetchedItem &item : fetch.items) {
            // A feed that lists one item twice shows it once, where it first stands.
            if (listed.contains(item.key))
                continue;
            listed.insert(item.key);
            // Already counted once at most, since repeats were skipped above. An item that had
            // left the feed and comes back is still known and does not count as added, unless it
            // had been dropped.
            if (!known.contains(item.key))
                ++stored.added;
            upsert.addBindValue(feed);
            upsert.addBindValue(text(item.key));
            upsert.addBindValue(text(item.title));
            upsert.addBindValue(text(item.link));
            upsert.addBindValue(timeValue(item.date));
            upsert.addBindValue(text(item.description));
            upsert.addBindValue(item.html ? 1 : 0);
            upsert.addBindValue(text(item.enclosureUrl));
            upsert.addBindValue(text(item.enclosureType));
            upsert.addBindValue(item.enclosureLength);
            upsert.addBindValue(order++);
            upsert.addBindValue(fetchedAt.toMSecsSinceEpoch());
            if (!upsert.exec())
                return failure<FetchStored>(cannot, upsert);
        }

        // What left the feed stays for the user to read, up to a bound on the whole, so a
        // feed that is busy or lists only its last few items neither loses an unread item at
        // once nor grows the file without end.
        query.prepare(QStringLiteral(
            "DELETE FROM items WHERE feed = ? AND in_feed = 0 AND id NOT IN "
            "(SELECT id FROM items WHERE feed = ? AND in_feed = 0 "
            "ORDER BY first_seen DESC, id DESC LIMIT ?)"));
        query.addBindValue(feed);
        query.addBindValue(feed);
        // The listed items use up the bound first and those that left get the rest: with 30
        // listed, MostKept - 30 of them stay, the latest seen first. The max matters when a feed
        // lists more than MostKept, because SQLite reads a negative LIMIT as no limit and would
        // then delete nothing.
        query.addBindValue(std::max<qsizetype>(0, MostKept - fetch.items.size()));
        if (!query.exec())
            return failure<FetchStored>(cannot, query);
        stored.dropped = query.numRowsAffected();
    }

    // An empty title or site link keeps the stored one through coalesce(). The etag, last_modified
    // and next_due have no such fallback: an empty or invalid value clears them, so a caller with
    // an unmodified answer must pass on what should remain. Success also ends the count of
    // failures, the server's wait and the gone mark.
    QSqlQuery update(db);
    update.prepare(QStringLiteral(
        "UPDATE feeds SET title = coalesce(?, title), site_link = coalesce(?, site_link), "
        "etag = ?, last_modified = ?, next_due = ?, retry_after = NULL, failures = 0, "
        "last_outcome = ?, gone = 0, last_fetched = ? WHERE id = ?"));
    update.addBindValue(textOrNull(fetch.feedTitle));
    update.addBindValue(textOrNull(fetch.siteLink));
    update.addBindValue(textOrNull(fetch.etag));
    update.addBindValue(textOrNull(fetch.lastModified));
    update.addBindValue(timeValue(fetch.nextDue));
    update.addBindValue(text(fetch.outcome));
    update.addBindValue(fetchedAt.toMSecsSinceEpoch());
    update.addBindValue(feed);
    if (!update.exec())
        return failure<FetchStored>(cannot, update);
    if (const QString why = transaction.commit(); !why.isEmpty())
        return StoreResult<FetchStored>::failed(cannot + QStringLiteral(": ") + why);
    return stored;
}

// Writes the values as given: failures is the new total and not an increment, so the caller
// counts, and an invalid nextDue or retryAfter clears its column. Title, items, etag and
// last_modified stay as the last successful fetch left them, while last_fetched moves on to now.
StoreResult<> FeedStore::recordFailure(qint64 feed, const QString &reason, const QDateTime &nextDue,
                                       int failures, const QDateTime &retryAfter)
{
    return change(QLatin1String("UPDATE feeds SET last_outcome = ?, next_due = ?, failures = ?, "
                                "retry_after = ?, last_fetched = ? WHERE id = ?"),
                  {text(reason), timeValue(nextDue), failures, timeValue(retryAfter),
                   QDateTime::currentMSecsSinceEpoch(), feed},
                  QStringLiteral("cannot keep the failure"),
                  QStringLiteral("the feed is not followed"));
}

// Moves a feed to another address and returns the id it lives under afterwards. That is a
// different id when the new address was already followed, and the old one no longer exists then,
// so the caller must go on with the returned id.
StoreResult<qint64> FeedStore::setAddress(qint64 feed, const QString &address)
{
    if (!opened)
        return StoreResult<qint64>::failed(NotOpen);
    const QString cannot = QStringLiteral("cannot move the feed");
    // Trimmed as importOutlines() does; otherwise a trailing blank would hide that the address is
    // already followed.
    const QString moved = address.trimmed();
    if (const std::optional<QString> wrong = checkAddress(moved))
        return StoreResult<qint64>::failed(cannot + QStringLiteral(": ") + *wrong);
    Transaction transaction(connection);
    if (!transaction.error().isEmpty())
        return StoreResult<qint64>::failed(cannot + QStringLiteral(": ") + transaction.error());
    if (StoreResult<> exists = feedExists(feed); !exists)
        return StoreResult<qint64>::failed(exists.error());
    const StoreResult<std::optional<qint64>> other = feedOf(moved);
    if (!other)
        return StoreResult<qint64>::failed(other.error());
    QSqlQuery query(QSqlDatabase::database(connection, false));

    qint64 kept = feed;
    // The address is free, or is this feed's own already. In the second case the update changes
    // nothing, and without the test the feed would be merged into itself and deleted.
    if (!*other || **other == feed) {
        if (!run(query, QLatin1String("UPDATE feeds SET address = ? WHERE id = ?"), {moved, feed}))
            return failure<qint64>(cannot, query);
    } else {
        // Both addresses are followed: the items come over to the one already at the new
        // address, an item read at either stays read, and the old feed goes.
        kept = **other;
        // Say feed 3 with a (read) and b moves to the address of feed 7, which has a unread. First
        // a is marked read at 7. Then b moves over, while a stays behind, as UNIQUE (feed, key)
        // makes OR IGNORE skip it. The rest of 3 is deleted, its user title goes to 7 if 7 has
        // none, and last its row goes, which the title had to be read from. Moved items get
        // in_feed 0 until a fetch at 7 lists them.
        const bool merged =
            run(query, QLatin1String("UPDATE items SET read = 1 WHERE feed = ? AND read = 0 AND key IN "
                               "(SELECT key FROM items WHERE feed = ? AND read = 1)"),
                {kept, feed}) &&
            run(query, QLatin1String("UPDATE OR IGNORE items SET feed = ?, in_feed = 0 WHERE feed = ?"),
                {kept, feed}) &&
            run(query, QLatin1String("DELETE FROM items WHERE feed = ?"), {feed}) &&
            run(query, QLatin1String("UPDATE feeds SET user_title = coalesce(user_title, "
                               "(SELECT user_title FROM feeds WHERE id = ?)) WHERE id = ?"),
                {feed, kept}) &&
            run(query, QLatin1String("DELETE FROM feeds WHERE id = ?"), {feed});
        // The && chain stopped at the step that failed, so query holds that step's error; the
        // return then rolls the earlier steps back.
        if (!merged)
            return failure<qint64>(cannot, query);
    }
    if (const QString why = transaction.commit(); !why.isEmpty())
        return StoreResult<qint64>::failed(cannot + QStringLiteral(": ") + why);
    return kept;
}

// Keeps the feed and its items and leaves next_due as it was. The mark is cleared by the next
// storeFetch(), an unmodified answer included.
StoreResult<> FeedStore::setGone(qint64 feed)
{
    return change(QLatin1String("UPDATE feeds SET gone = 1, last_outcome = ?, last_fetched = ? "
                                "WHERE id = ?"),
                  {QStringLiteral("the feed is gone for good (410)"),
                   QDateTime::currentMSecsSinceEpoch(), feed},
                  QStringLiteral("cannot mark the feed gone"),
                  QStringLiteral("the feed is not followed"));
}

// Follows the listed feeds in one transaction: one address that is empty or too long, or one
// failed statement, and none of them is added. Feeds already followed are counted and left
// unchanged. With a highest position of 4 and the outlines A (new), B (followed), C (new), A gets
// 5 and C gets 6, added is 2 and alreadyFollowed 1.
StoreResult<ImportSummary> FeedStore::importOutlines(const QList<OpmlOutline> &outlines)
{
    if (!opened)
        return StoreResult<ImportSummary>::failed(NotOpen);
    const QString cannot = QStringLiteral("cannot follow the feeds");
    Transaction transaction(connection);
    if (!transaction.error().isEmpty())
        return StoreResult<ImportSummary>::failed(cannot + QStringLiteral(": ") + transaction.error());
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery last(db);
    // max() over an empty table is NULL, so coalesce() makes it 0 and the first feed gets position
    // 1. The write lock is already held, so no other process can take the same positions.
    if (!last.exec(QStringLiteral("SELECT coalesce(max(position), 0) FROM feeds")) || !last.next())
        return failure<ImportSummary>(cannot, last);
    qint64 position = last.value(0).toLongLong();
    last.finish();

    QSqlQuery known(db);
    known.prepare(QStringLiteral("SELECT 1 FROM feeds WHERE address = ?"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO feeds (address, title, site_link, folder, position) "
                                  "VALUES (?, ?, ?, ?, ?)"));
    ImportSummary summary;
    for (const OpmlOutline &outline : outlines) {
        const QString address = outline.address.trimmed();
        if (const std::optional<QString> wrong = checkAddress(address))
            return StoreResult<ImportSummary>::failed(cannot + QStringLiteral(": ") + *wrong);
        // Looked up per outline and not once beforehand: the query sees the rows inserted earlier
        // in this loop, so an address listed twice is added once and then counted as already
        // followed.
        known.addBindValue(address);
        if (!known.exec())
            return failure<ImportSummary>(cannot, known);
        const bool followed = known.next();
        // Ends the lookup while keeping it prepared, so the next round can bind a new address to
        // it.
        known.finish();
        if (followed) {
            ++summary.alreadyFollowed;
            continue;
        }
        insert.addBindValue(address);
        insert.addBindValue(text(outline.title.trimmed()));
        insert.addBindValue(text(outline.siteLink.trimmed()));
        insert.addBindValue(text(outline.group.trimmed()));
        // Raised only for a feed that is really inserted, so skipped ones leave no gaps.
        insert.addBindValue(++position);
        if (!insert.exec())
            return failure<ImportSummary>(cannot, insert);
        ++summary.added;
    }
    if (const QString why = transaction.commit(); !why.isEmpty())
        return StoreResult<ImportSummary>::failed(cannot + QStringLiteral(": ") + why);
    return summary;
}

// Lists the feeds in the order feeds() gives them, so an import into an empty store gets the same
// order back.
StoreResult<QList<OpmlOutline>> FeedStore::exportOutlines()
{
    if (!opened)
        return StoreResult<QList<OpmlOutline>>::failed(NotOpen);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    // The user's title stands in for the feed's own, and coalesce() suffices because rename()
    // stores a blank title as NULL. Unlike shownTitle(), a feed without either title is exported
    // with an empty one, not with its address.
    if (!query.exec(QStringLiteral("SELECT coalesce(user_title, title), address, site_link, folder "
                                   "FROM feeds ORDER BY position, id")))
        return failure<QList<OpmlOutline>>(QStringLiteral("cannot list the feeds"), query);
    QList<OpmlOutline> outlines;
    // The columns are selected in the order of OpmlOutline's fields: title, address, site link,
    // group.
    while (query.next())
        outlines.append({query.value(0).toString(), query.value(1).toString(),
                         query.value(2).toString(), query.value(3).toString()});
    return outlines;
}
