// SPDX-License-Identifier: GPL-3.0-or-later
#include "store.h"

#include "schema.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QVariant>
#include <mutex>

namespace {

// SQLite takes one writer at a time. Threads of this process queue here instead of in
// SQLite's busy handler, which sleeps in whole milliseconds; other processes (the
// moderation commands) still meet the busy timeout.
std::mutex sqliteWriter;

// One name serves every savepoint: each is released before the next is made.
const QString SavepointName = QStringLiteral("one_write");

// Any number, the same in every process that migrates the same PostgreSQL database.
constexpr qint64 MigrationLockKey = 0x5769726c61726b;

// A statement that hangs on PostgreSQL ends after this unless the address says otherwise.
constexpr int DefaultStatementTimeoutMs = 3000;
constexpr int DefaultConnectTimeoutSeconds = 3;

QString ErrorText(const QSqlError &error)
{
    return error.text().simplified();
}

// Every value reaches SQL bound to a prepared statement. Statements without values (the
// schema's) run as they stand: PostgreSQL cannot prepare them.
bool Run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (values.isEmpty())
        return query.exec(sql);
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values) {
        // A null QString would be bound as SQL NULL; every text column here holds text.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(value);
    }
    return query.exec();
}

bool IsBusy(const QSqlError &error)
{
    const QString text = error.text();
    return text.contains(QLatin1String("locked")) || text.contains(QLatin1String("busy"));
}

} // namespace

qint64 NowMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString TitleSortKey(const QString &title)
{
    // QString's case-blind compare folds each character and compares UTF-16 units. The
    // units are written here as code points that keep their order in UTF-8: below the
    // surrogates as they are, from the surrogates up moved past the BMP.
    QString key;
    key.reserve(title.size());
    for (const char32_t point : title.toUcs4()) {
        const char32_t folded = QChar::toCaseFolded(point);
        const QString units = QString::fromUcs4(&folded, 1);
        for (const QChar unit : units) {
            const char32_t u = unit.unicode();
            const char32_t kept = u < 0xD800 ? u : 0x10000 + (u - 0xD800);
            key += QString::fromUcs4(&kept, 1);
        }
    }
    return key;
}

Store::Store(const DatabaseTarget &target, const QString &connectionName,
             std::chrono::milliseconds busyTimeout)
    : target(target), connection(connectionName), busyTimeout(busyTimeout),
      sqlite(target.kind == DatabaseTarget::Kind::Sqlite)
{}

Store::~Store()
{
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

Result<> Store::open(bool readOnlyFallback)
{
    Result<> opened = openReadWrite();
    const QFileInfo file(target.databaseName);
    if (opened && sqlite && readOnlyFallback && !file.isWritable())
        readOnlyMode = true; // SQLite opened it read-only by itself
    if (opened || !sqlite || !readOnlyFallback)
        return opened;
    const bool unwritable =
        file.exists() && (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable() ||
                          opened.failure().cause.contains(QLatin1String("readonly")));
    if (!unwritable)
        return opened;
    if (Result<> readOnly = openReadOnly(); !readOnly)
        return Failure{Failure::Kind::Storage, opened.failure().cause +
                                                   QStringLiteral("; read-only: ") +
                                                   readOnly.failure().cause};
    return Done{};
}

Result<> Store::openReadWrite()
{
    if (QSqlDatabase::contains(connection))
        QSqlDatabase::removeDatabase(connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(
        sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connection);
    if (!db.isValid()) {
        return Failure{Failure::Kind::Storage,
                       QStringLiteral("the Qt SQL driver for ") +
                           (sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL")) +
                           QStringLiteral(" is missing")};
    }
    db.setDatabaseName(target.databaseName);
    if (sqlite) {
        const QFileInfo file(target.databaseName);
        // Only the state folder the default names is made; a folder named by hand that is
        // missing is more likely a typing error than a wish.
        if (target.createFolder && !QDir().mkpath(file.absolutePath()))
            return Failure{Failure::Kind::Storage,
                           QStringLiteral("cannot create the folder ") + file.absolutePath()};
        if (!file.absoluteDir().exists())
            return Failure{Failure::Kind::Storage, QStringLiteral("the folder ") +
                                                       file.absolutePath() +
                                                       QStringLiteral(" does not exist")};
        // The busy timeout is set before anything is read, so even setting up waits for
        // another process that is setting up the same file.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout.count()));
    } else {
        db.setHostName(target.host);
        if (target.port > 0)
            db.setPort(target.port);
        db.setUserName(target.user);
        db.setPassword(target.password);
        QString options = target.connectOptions;
        // Without it, a server that accepts and never answers keeps us waiting for ever.
        if (!options.contains(QLatin1String("connect_timeout=")))
            options += (options.isEmpty() ? QString() : QStringLiteral(";")) +
                       QStringLiteral("connect_timeout=%1").arg(DefaultConnectTimeoutSeconds);
        db.setConnectOptions(options);
    }
    if (!db.open())
        return Failure{Failure::Kind::Storage,
                       QStringLiteral("cannot open the database: ") + ErrorText(db.lastError())};
    if (Result<> ready = setUp(); !ready)
        return ready;
    return migrate();
}

Result<> Store::openReadOnly()
{
    QSqlDatabase::removeDatabase(connection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    // immutable: no locks and no shared-memory index, which a read-only file cannot give.
    QUrl uri = QUrl::fromLocalFile(QFileInfo(target.databaseName).absoluteFilePath());
    uri.setQuery(QStringLiteral("immutable=1"));
    db.setDatabaseName(QString::fromUtf8(uri.toEncoded()));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    if (!db.open())
        return Failure{Failure::Kind::Storage,
                       QStringLiteral("cannot open the database: ") + ErrorText(db.lastError())};
    const Result<int> version = schemaVersion();
    if (!version)
        return version.failure();
    if (*version != SchemaSteps().back().version)
        return Failure{Failure::Kind::Storage,
                       QStringLiteral("the schema is at version %1 and cannot be brought to %2")
                           .arg(*version)
                           .arg(SchemaSteps().back().version)};
    readOnlyMode = true;
    return Done{};
}

Result<> Store::setUp()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery pragma(db);
    if (!sqlite) {
        // libpq prints notices ("already exists, skipping") on stderr, which is the log.
        pragma.exec(QStringLiteral("SET client_min_messages TO warning"));
        const int timeout =
            target.statementTimeoutMs >= 0 ? target.statementTimeoutMs : DefaultStatementTimeoutMs;
        if (!pragma.exec(QStringLiteral("SET statement_timeout TO %1").arg(timeout)))
            return StorageFailure(QStringLiteral("cannot set up the database"),
                                  ErrorText(pragma.lastError()));
        return Done{};
    }
    // A rollback journal rather than the write-ahead log: the log's index is a shared
    // memory map of a file, and a file that turns read-only under it (a disk remounted
    // after an error) kills the process with SIGBUS. Changing the mode takes the file for
    // itself and meets no busy handler, so it is tried again while another process holds
    // it; a file another process keeps in WAL mode stays so until all have let it go.
    const auto deadline = std::chrono::steady_clock::now() + busyTimeout;
    while (!pragma.exec(QStringLiteral("PRAGMA journal_mode=DELETE"))) {
        if (!IsBusy(pragma.lastError()) || std::chrono::steady_clock::now() > deadline)
            return StorageFailure(QStringLiteral("cannot set up the database"),
                                  ErrorText(pragma.lastError()));
        QThread::msleep(20);
    }
    // A full sync makes a commit durable before the client hears of it.
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous=FULL")))
        return StorageFailure(QStringLiteral("cannot set up the database"),
                              ErrorText(pragma.lastError()));
    return Done{};
}

// Begins a transaction and rolls it back when it goes out of scope uncommitted, a failed
// commit included. Declare it after the writer lock: the rollback then comes before the
// lock is let go. Inside a group it is a savepoint of the group's transaction.
class Store::Transaction
{
public:
    explicit Transaction(Store &store)
        : store(store), grouped(store.grouped), begun(grouped ? store.savepoint() : store.begin())
    {}
    ~Transaction()
    {
        if (!begun || committed)
            return;
        if (grouped)
            store.rollbackToSavepoint();
        else
            store.rollback();
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    const Result<> &started() const { return begun; }
    Result<> commit()
    {
        Result<> done = grouped ? store.releaseSavepoint() : store.commit();
        committed = done.ok();
        return done;
    }

private:
    Store &store;
    const bool grouped;
    const Result<> begun;
    bool committed = false;
};

std::unique_lock<std::mutex> Store::writerLock() const
{
    // A group holds the lock from its begin to its end.
    return sqlite && !grouped ? std::unique_lock<std::mutex>(sqliteWriter)
                              : std::unique_lock<std::mutex>();
}

Result<> Store::beginGroup()
{
    auto writer = writerLock();
    if (Result<> begun = begin(); !begun)
        return begun;
    groupWriter = std::move(writer);
    grouped = true;
    groupLost.reset();
    return Done{};
}

Result<> Store::commitGroup()
{
    if (!grouped)
        return Failure{Failure::Kind::Storage, QStringLiteral("no transaction to commit")};
    Result<> done = groupLost ? Result<>(*groupLost) : commit();
    // A commit that failed (a lock, a full disk) may leave the transaction open.
    if (!done)
        rollback();
    endGroup();
    return done;
}

void Store::rollbackGroup()
{
    if (!grouped)
        return;
    rollback();
    endGroup();
}

void Store::endGroup()
{
    grouped = false;
    groupLost.reset();
    if (groupWriter.owns_lock())
        groupWriter.unlock();
    groupWriter = {};
}

Result<> Store::savepoint()
{
    // Once the transaction is gone, SQLite would take a savepoint for a new one of its own,
    // committed on release: nothing more may run until the group ends.
    if (groupLost)
        return *groupLost;
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(QStringLiteral("SAVEPOINT ") + SavepointName))
        return StorageFailure(QStringLiteral("savepoint"), ErrorText(query.lastError()));
    return Done{};
}

Result<> Store::releaseSavepoint()
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!query.exec(QStringLiteral("RELEASE SAVEPOINT ") + SavepointName))
        return StorageFailure(QStringLiteral("release"), ErrorText(query.lastError()));
    return Done{};
}

void Store::rollbackToSavepoint()
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    // Without the savepoint the error that failed this write undid the whole transaction.
    if (!query.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + SavepointName) ||
        !query.exec(QStringLiteral("RELEASE SAVEPOINT ") + SavepointName))
        groupLost = StorageFailure(QStringLiteral("the transaction was undone by an earlier error"),
                                   ErrorText(query.lastError()));
}

Result<> Store::begin()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (sqlite) {
        // Take the write lock now: a deferred transaction that upgrades later can fail
        // instead of waiting.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return StorageFailure(QStringLiteral("begin"), ErrorText(query.lastError()));
        return Done{};
    }
    if (!db.transaction())
        return StorageFailure(QStringLiteral("begin"), ErrorText(db.lastError()));
    return Done{};
}

Result<> Store::commit()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (sqlite) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("COMMIT")))
            return StorageFailure(QStringLiteral("commit"), ErrorText(query.lastError()));
        return Done{};
    }
    if (!db.commit())
        return StorageFailure(QStringLiteral("commit"), ErrorText(db.lastError()));
    return Done{};
}

void Store::rollback()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (sqlite) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("ROLLBACK"));
    } else {
        db.rollback();
    }
}

Result<int> Store::schemaVersion()
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, QStringLiteral("SELECT version FROM schema_version"), {}))
        return StorageFailure(QStringLiteral("schema version"), ErrorText(query.lastError()));
    return query.next() ? query.value(0).toInt() : 0;
}

Result<> Store::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    const auto writer = writerLock();
    Transaction transaction(*this);
    if (!transaction.started())
        return transaction.started();
    QSqlQuery query(db);
    auto failed = [&](const QString &what) {
        return StorageFailure(what, ErrorText(query.lastError()));
    };
    // Two processes starting at once on one PostgreSQL database would otherwise both
    // create the tables.
    if (!sqlite && !Run(query, QStringLiteral("SELECT pg_advisory_xact_lock(?)"),
                        {QVariant(MigrationLockKey)}))
        return failed(QStringLiteral("migration lock"));
    if (!Run(query,
             QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
             {}) ||
        !Run(query, QStringLiteral("SELECT version FROM schema_version"), {}))
        return failed(QStringLiteral("schema version"));
    int version = 0;
    const bool known = query.next();
    if (known)
        version = query.value(0).toInt();
    query.finish();
    if (!known &&
        !Run(query, QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"), {}))
        return failed(QStringLiteral("schema version"));
    const int latest = SchemaSteps().back().version;
    if (version > latest) {
        return Failure{Failure::Kind::Storage,
                       QStringLiteral("the database has schema version %1, newer than this "
                                      "program's %2")
                           .arg(version)
                           .arg(latest)};
    }
    for (const SchemaStep &step : SchemaSteps()) {
        if (step.version <= version)
            continue;
        for (const QString &sql : sqlite ? step.sqlite : step.postgresql) {
            if (!Run(query, sql, {}))
                return failed(QStringLiteral("schema step %1").arg(step.version));
        }
        if (step.fillsTitleKeys) {
            if (Result<> filled = fillTitleKeys(); !filled)
                return filled;
        }
        if (!Run(query, QStringLiteral("UPDATE schema_version SET version = ?"),
                 {QVariant(step.version)}))
            return failed(QStringLiteral("schema version"));
    }
    query.finish();
    return transaction.commit();
}

Result<> Store::fillTitleKeys()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery read(db);
    read.setForwardOnly(true);
    if (!Run(read, QStringLiteral("SELECT id, title FROM feeds"), {}))
        return StorageFailure(QStringLiteral("title keys"), ErrorText(read.lastError()));
    QList<std::pair<qint64, QString>> keys;
    while (read.next())
        keys.append({read.value(0).toLongLong(), TitleSortKey(read.value(1).toString())});
    read.finish();
    QSqlQuery write(db);
    if (!write.prepare(QStringLiteral("UPDATE feeds SET title_key = ? WHERE id = ?")))
        return StorageFailure(QStringLiteral("title keys"), ErrorText(write.lastError()));
    for (const auto &[id, key] : keys) {
        write.addBindValue(key);
        write.addBindValue(id);
        if (!write.exec())
            return StorageFailure(QStringLiteral("title keys"), ErrorText(write.lastError()));
    }
    return Done{};
}

Result<> Store::bumpListVersion()
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, QStringLiteral("UPDATE list_version SET version = version + 1"), {}))
        return StorageFailure(QStringLiteral("list version"), ErrorText(query.lastError()));
    return Done{};
}

Result<> Store::suggest(const QString &address, const QString &title, const QString &description,
                        bool approveAll, qint64 now)
{
    const auto writer = writerLock();
    Transaction transaction(*this);
    if (!transaction.started())
        return transaction.started();
    QSqlQuery query(QSqlDatabase::database(connection, false));
    const QString upsert = QStringLiteral(
        "INSERT INTO feeds (address, title, title_key, description, listed, votes, first_seen, "
        "last_seen, approved_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?) "
        "ON CONFLICT (address) DO UPDATE SET votes = feeds.votes + 1, "
        "last_seen = excluded.last_seen, "
        "approved_at = CASE WHEN feeds.listed = 0 THEN excluded.approved_at "
        "ELSE feeds.approved_at END, "
        "listed = CASE WHEN excluded.listed = 1 THEN 1 ELSE feeds.listed END");
    const int listed = approveAll ? 1 : 0;
    if (!Run(query, upsert,
             {address, title, TitleSortKey(title), description, listed, now, now,
              approveAll ? now : qint64(0)}))
        return StorageFailure(QStringLiteral("suggestion"), ErrorText(query.lastError()));
    if (approveAll) {
        if (Result<> bumped = bumpListVersion(); !bumped)
            return bumped;
    }
    return transaction.commit();
}

Result<> Store::countVisits(const QMap<QString, qint64> &perDay)
{
    if (perDay.isEmpty())
        return Done{};
    const auto writer = writerLock();
    Transaction transaction(*this);
    if (!transaction.started())
        return transaction.started();
    QSqlQuery query(QSqlDatabase::database(connection, false));
    for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
        if (!Run(query,
                 QStringLiteral("INSERT INTO visits (day, count) VALUES (?, ?) "
                                "ON CONFLICT (day) DO UPDATE SET count = visits.count + "
                                "excluded.count"),
                 {it.key(), it.value()}))
            return StorageFailure(QStringLiteral("visits"), ErrorText(query.lastError()));
    }
    return transaction.commit();
}

Result<qint64> Store::listVersion()
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, QStringLiteral("SELECT version FROM list_version"), {}) || !query.next())
        return StorageFailure(QStringLiteral("list version"), ErrorText(query.lastError()));
    return query.value(0).toLongLong();
}

Result<> Store::eachRow(const QString &sql, const QVariantList &values,
                       const std::function<void(const FeedRow &)> &visit)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    if (!Run(query,
             QStringLiteral("SELECT id, address, title, description, votes, first_seen, "
                            "last_seen, approved_at FROM feeds ") +
                 sql,
             values))
        return StorageFailure(QStringLiteral("feeds"), ErrorText(query.lastError()));
    FeedRow row;
    while (query.next()) {
        row.id = query.value(0).toLongLong();
        row.address = query.value(1).toString();
        row.title = query.value(2).toString();
        row.description = query.value(3).toString();
        row.votes = query.value(4).toLongLong();
        row.firstSeen = query.value(5).toLongLong();
        row.lastSeen = query.value(6).toLongLong();
        row.approvedAt = query.value(7).toLongLong();
        visit(row);
    }
    // A read that failed half-way is no list.
    if (query.lastError().isValid())
        return StorageFailure(QStringLiteral("feeds"), ErrorText(query.lastError()));
    return Done{};
}

Result<QList<FeedRow>> Store::rows(const QString &sql, const QVariantList &values)
{
    QList<FeedRow> result;
    if (Result<> read = eachRow(sql, values, [&](const FeedRow &row) { result.append(row); });
        !read)
        return read.failure();
    return result;
}

Result<QList<FeedRow>> Store::listed()
{
    return rows(QStringLiteral("WHERE listed = 1 ORDER BY id"), {});
}

Result<QList<FeedRow>> Store::shown(int count)
{
    return rows(QStringLiteral("WHERE listed = 1 ORDER BY title_key, id LIMIT ?"), {count});
}

Result<QList<FeedRow>> Store::newest(int count)
{
    return rows(QStringLiteral("WHERE listed = 1 ORDER BY approved_at DESC, id DESC LIMIT ?"),
                {count});
}

Result<QList<FeedRow>> Store::pending()
{
    return rows(QStringLiteral("WHERE listed = 0 ORDER BY id"), {});
}

Result<> Store::changeList(const QString &what, const QString &sql, const QVariantList &values)
{
    const auto writer = writerLock();
    Transaction transaction(*this);
    if (!transaction.started())
        return transaction.started();
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, sql, values))
        return StorageFailure(what, ErrorText(query.lastError()));
    if (query.numRowsAffected() != 1)
        return Failure{Failure::Kind::NotFound, what};
    if (Result<> bumped = bumpListVersion(); !bumped)
        return bumped;
    return transaction.commit();
}

Result<> Store::approve(qint64 id, const std::optional<QString> &title, qint64 now)
{
    if (title) {
        return changeList(QStringLiteral("approve"),
                          QStringLiteral("UPDATE feeds SET listed = 1, approved_at = ?, "
                                         "title = ?, title_key = ? WHERE id = ? AND listed = 0"),
                          {now, *title, TitleSortKey(*title), id});
    }
    return changeList(QStringLiteral("approve"),
                      QStringLiteral("UPDATE feeds SET listed = 1, approved_at = ? "
                                     "WHERE id = ? AND listed = 0"),
                      {now, id});
}

Result<> Store::reject(qint64 id)
{
    const auto writer = writerLock();
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, QStringLiteral("DELETE FROM feeds WHERE id = ? AND listed = 0"), {id}))
        return StorageFailure(QStringLiteral("reject"), ErrorText(query.lastError()));
    if (query.numRowsAffected() != 1)
        return Failure{Failure::Kind::NotFound, QStringLiteral("reject")};
    return Done{};
}

Result<> Store::remove(qint64 id)
{
    return changeList(QStringLiteral("remove"),
                      QStringLiteral("DELETE FROM feeds WHERE id = ? AND listed = 1"), {id});
}

Result<Store::Added> Store::add(const QString &address, const QString &title,
                                const QString &description, qint64 now)
{
    const Result<QList<Added>> added = addAll({Suggestion{address, title, description}}, now);
    if (!added)
        return added.failure();
    return added->constFirst();
}

Result<QList<Store::Added>> Store::addAll(const QList<Suggestion> &feeds, qint64 now)
{
    const auto writer = writerLock();
    Transaction transaction(*this);
    if (!transaction.started())
        return transaction.started().failure();
    QList<Added> added;
    bool changed = false;
    for (const Suggestion &feed : feeds) {
        const Result<Added> one = addOne(feed, now);
        if (!one)
            return one.failure();
        changed = changed || !one->alreadyListed;
        added.append(*one);
    }
    if (changed) {
        if (Result<> bumped = bumpListVersion(); !bumped)
            return bumped.failure();
    }
    if (Result<> committed = transaction.commit(); !committed)
        return committed.failure();
    return added;
}

Result<Store::Added> Store::addOne(const Suggestion &feed, qint64 now)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    auto failed = [&] {
        return StorageFailure(QStringLiteral("add"), ErrorText(query.lastError()));
    };
    if (!Run(query, QStringLiteral("SELECT id, listed FROM feeds WHERE address = ?"),
             {feed.address}))
        return failed();
    const bool known = query.next();
    const qint64 knownId = known ? query.value(0).toLongLong() : 0;
    const bool listed = known && query.value(1).toInt() == 1;
    query.finish();
    if (listed)
        return Added{knownId, true};
    const QString key = TitleSortKey(feed.title);
    const bool ran =
        known ? Run(query,
                    QStringLiteral("UPDATE feeds SET listed = 1, approved_at = ?, title = ?, "
                                   "title_key = ?, description = ? WHERE id = ?"),
                    {now, feed.title, key, feed.description, knownId})
              : Run(query,
                    QStringLiteral("INSERT INTO feeds (address, title, title_key, description, "
                                   "listed, votes, first_seen, last_seen, approved_at) "
                                   "VALUES (?, ?, ?, ?, 1, 0, ?, ?, ?)"),
                    {feed.address, feed.title, key, feed.description, now, now, now});
    if (!ran)
        return failed();
    if (known)
        return Added{knownId, false};
    if (!Run(query, QStringLiteral("SELECT id FROM feeds WHERE address = ?"), {feed.address}) ||
        !query.next())
        return failed();
    const qint64 id = query.value(0).toLongLong();
    query.finish();
    return Added{id, false};
}

Result<> Store::eachListed(Order order, const std::function<void(const FeedRow &)> &visit)
{
    // In short statements, each from where the last ended: on SQLite with a rollback journal
    // a statement that reads for seconds would keep every writer from committing meanwhile.
    constexpr int Chunk = 2000;
    // "+listed": SQLite would otherwise read every listed feed by the index on listed and
    // sort them, for each piece.
    const QString sql = order == Order::Id
                            ? QStringLiteral("WHERE +listed = 1 AND id > ? ORDER BY id LIMIT ?")
                            : QStringLiteral("WHERE listed = 1 AND (title_key, id) > (?, ?) "
                                             "ORDER BY title_key, id LIMIT ?");
    qint64 lastId = -1;
    QString lastKey;
    for (;;) {
        int read = 0;
        const QVariantList values = order == Order::Id ? QVariantList{lastId, Chunk}
                                                       : QVariantList{lastKey, lastId, Chunk};
        QString lastTitle;
        if (Result<> done = eachRow(sql, values,
                                    [&](const FeedRow &row) {
                                        ++read;
                                        lastId = row.id;
                                        lastTitle = row.title;
                                        visit(row);
                                    });
            !done)
            return done;
        if (read < Chunk)
            return Done{};
        // Every title's key is written from it with TitleSortKey.
        if (order == Order::Title)
            lastKey = TitleSortKey(lastTitle);
    }
}

Result<QList<FeedRow>> Store::listedByIds(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return QList<FeedRow>();
    // "+listed" keeps SQLite from reading every listed feed by an index on listed to meet a
    // hundred IDs: they are looked up by their key.
    QString sql = QStringLiteral("WHERE +listed = 1 AND id IN (?");
    sql += QStringLiteral(", ?").repeated(ids.size() - 1) + u')';
    QVariantList values;
    values.reserve(ids.size());
    for (const qint64 id : ids)
        values.append(id);
    return rows(sql, values);
}
