// SPDX-License-Identifier: GPL-3.0-or-later
#include "store.h"

#include "schema.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <mutex>

namespace {

// SQLite takes one writer at a time. Threads of this process queue here instead of in
// SQLite's busy handler, which sleeps in whole milliseconds; other processes (the
// moderation commands) still meet the busy timeout.
std::mutex sqliteWriter;

std::unique_lock<std::mutex> WriterLock(bool sqlite)
{
    return sqlite ? std::unique_lock<std::mutex>(sqliteWriter) : std::unique_lock<std::mutex>();
}

// Any number, the same in every process that migrates the same PostgreSQL database.
constexpr qint64 MigrationLockKey = 0x5769726c61726b;

} // namespace

qint64 NowMilliseconds()
{
    return QDateTime::currentMSecsSinceEpoch();
}

Store::Store(const DatabaseTarget &target, const QString &connectionName)
    : target(target), connection(connectionName),
      sqlite(target.kind == DatabaseTarget::Kind::Sqlite)
{}

Store::~Store()
{
    if (QSqlDatabase::contains(connection)) {
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
}

bool Store::fail(const QString &what, const QString &reason)
{
    error = what + QStringLiteral(": ") + reason.simplified();
    return false;
}

bool Store::open(QString *errorText)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(
        sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), connection);
    if (!db.isValid()) {
        *errorText = QStringLiteral("the Qt SQL driver for ") +
                     (sqlite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL")) +
                     QStringLiteral(" is missing");
        return false;
    }
    db.setDatabaseName(target.databaseName);
    if (sqlite) {
        const QFileInfo file(target.databaseName);
        if (!QDir().mkpath(file.absolutePath())) {
            *errorText = QStringLiteral("cannot create the folder ") + file.absolutePath();
            return false;
        }
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        db.setHostName(target.host);
        if (target.port > 0)
            db.setPort(target.port);
        db.setUserName(target.user);
        db.setPassword(target.password);
        db.setConnectOptions(target.connectOptions);
    }
    if (!db.open()) {
        *errorText =
            QStringLiteral("cannot open the database: ") + db.lastError().text().simplified();
        return false;
    }
    if (sqlite) {
        // The write-ahead log lets readers go on while one writes; a full sync makes a
        // commit durable before the client hears of it.
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) ||
            !pragma.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
            *errorText = QStringLiteral("cannot set up the database: ") +
                         pragma.lastError().text().simplified();
            return false;
        }
    }
    if (!sqlite) {
        // libpq prints notices ("already exists, skipping") on stderr, which is the log.
        QSqlQuery quiet(db);
        quiet.exec(QStringLiteral("SET client_min_messages TO warning"));
    }
    if (!migrate()) {
        *errorText = error;
        return false;
    }
    return true;
}

bool Store::begin()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (sqlite) {
        // Take the write lock now: a deferred transaction that upgrades later can fail
        // instead of waiting.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return fail(QStringLiteral("begin"), query.lastError().text());
        return true;
    }
    if (!db.transaction())
        return fail(QStringLiteral("begin"), db.lastError().text());
    return true;
}

bool Store::commit()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (sqlite) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("COMMIT"))) {
            fail(QStringLiteral("commit"), query.lastError().text());
            rollback();
            return false;
        }
        return true;
    }
    if (!db.commit()) {
        fail(QStringLiteral("commit"), db.lastError().text());
        rollback();
        return false;
    }
    return true;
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

namespace {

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

} // namespace

bool Store::migrate()
{
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    const auto writer = WriterLock(sqlite);
    if (!begin())
        return false;
    QSqlQuery query(db);
    // Two processes starting at once on one PostgreSQL database would otherwise both
    // create the tables.
    if (!sqlite && !Run(query, QStringLiteral("SELECT pg_advisory_xact_lock(?)"),
                        {QVariant(MigrationLockKey)})) {
        rollback();
        return fail(QStringLiteral("migration lock"), query.lastError().text());
    }
    if (!Run(query,
             QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
             {}) ||
        !Run(query, QStringLiteral("SELECT version FROM schema_version"), {})) {
        rollback();
        return fail(QStringLiteral("schema version"), query.lastError().text());
    }
    int version = 0;
    const bool known = query.next();
    if (known)
        version = query.value(0).toInt();
    query.finish();
    if (!known &&
        !Run(query, QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"), {})) {
        rollback();
        return fail(QStringLiteral("schema version"), query.lastError().text());
    }
    const int latest = SchemaSteps().back().version;
    if (version > latest) {
        rollback();
        error = QStringLiteral("the database has schema version %1, newer than this program's %2")
                    .arg(version)
                    .arg(latest);
        return false;
    }
    for (const SchemaStep &step : SchemaSteps()) {
        if (step.version <= version)
            continue;
        for (const QString &sql : sqlite ? step.sqlite : step.postgresql) {
            if (!Run(query, sql, {})) {
                rollback();
                return fail(QStringLiteral("schema step %1").arg(step.version),
                            query.lastError().text());
            }
        }
        if (!Run(query, QStringLiteral("UPDATE schema_version SET version = ?"),
                 {QVariant(step.version)})) {
            rollback();
            return fail(QStringLiteral("schema version"), query.lastError().text());
        }
    }
    query.finish();
    return commit();
}

bool Store::bumpListVersion()
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, QStringLiteral("UPDATE list_version SET version = version + 1"), {}))
        return fail(QStringLiteral("list version"), query.lastError().text());
    return true;
}

Store::Outcome Store::suggest(const QString &address, const QString &title,
                              const QString &description, bool approveAll, qint64 now)
{
    const auto writer = WriterLock(sqlite);
    if (!begin())
        return Outcome::Failed;
    QSqlQuery query(QSqlDatabase::database(connection, false));
    const QString upsert = QStringLiteral(
        "INSERT INTO feeds (address, title, description, listed, votes, first_seen, last_seen, "
        "approved_at) VALUES (?, ?, ?, ?, 1, ?, ?, ?) "
        "ON CONFLICT (address) DO UPDATE SET votes = feeds.votes + 1, "
        "last_seen = excluded.last_seen, "
        "approved_at = CASE WHEN feeds.listed = 0 THEN excluded.approved_at "
        "ELSE feeds.approved_at END, "
        "listed = CASE WHEN excluded.listed = 1 THEN 1 ELSE feeds.listed END");
    const int listed = approveAll ? 1 : 0;
    if (!Run(query, upsert,
             {address, title, description, listed, now, now, approveAll ? now : qint64(0)}) ||
        (approveAll && !bumpListVersion())) {
        fail(QStringLiteral("suggestion"), query.lastError().text());
        rollback();
        return Outcome::Failed;
    }
    return commit() ? Outcome::Done : Outcome::Failed;
}

Store::Outcome Store::countVisit(const QString &day)
{
    const auto writer = WriterLock(sqlite);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query,
             QStringLiteral("INSERT INTO visits (day, count) VALUES (?, 1) "
                            "ON CONFLICT (day) DO UPDATE SET count = visits.count + 1"),
             {day})) {
        fail(QStringLiteral("visit"), query.lastError().text());
        return Outcome::Failed;
    }
    return Outcome::Done;
}

std::optional<qint64> Store::listVersion()
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, QStringLiteral("SELECT version FROM list_version"), {}) || !query.next()) {
        fail(QStringLiteral("list version"), query.lastError().text());
        return std::nullopt;
    }
    return query.value(0).toLongLong();
}

std::optional<QList<FeedRow>> Store::rows(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(connection, false));
    query.setForwardOnly(true);
    if (!Run(query,
             QStringLiteral("SELECT id, address, title, description, votes, first_seen, "
                            "last_seen, approved_at FROM feeds ") +
                 sql,
             values)) {
        fail(QStringLiteral("feeds"), query.lastError().text());
        return std::nullopt;
    }
    QList<FeedRow> result;
    while (query.next()) {
        FeedRow row;
        row.id = query.value(0).toLongLong();
        row.address = query.value(1).toString();
        row.title = query.value(2).toString();
        row.description = query.value(3).toString();
        row.votes = query.value(4).toLongLong();
        row.firstSeen = query.value(5).toLongLong();
        row.lastSeen = query.value(6).toLongLong();
        row.approvedAt = query.value(7).toLongLong();
        result.append(row);
    }
    return result;
}

std::optional<QList<FeedRow>> Store::listed()
{
    return rows(QStringLiteral("WHERE listed = 1 ORDER BY id"), {});
}

std::optional<QList<FeedRow>> Store::newest(int count)
{
    return rows(QStringLiteral("WHERE listed = 1 ORDER BY approved_at DESC, id DESC LIMIT ?"),
                {count});
}

std::optional<QList<FeedRow>> Store::pending()
{
    return rows(QStringLiteral("WHERE listed = 0 ORDER BY id"), {});
}

Store::Outcome Store::changeList(const QString &what, const QString &sql,
                                 const QVariantList &values)
{
    const auto writer = WriterLock(sqlite);
    if (!begin())
        return Outcome::Failed;
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, sql, values)) {
        fail(what, query.lastError().text());
        rollback();
        return Outcome::Failed;
    }
    if (query.numRowsAffected() != 1) {
        rollback();
        return Outcome::NotFound;
    }
    if (!bumpListVersion()) {
        rollback();
        return Outcome::Failed;
    }
    return commit() ? Outcome::Done : Outcome::Failed;
}

Store::Outcome Store::approve(qint64 id, const std::optional<QString> &title, qint64 now)
{
    if (title) {
        return changeList(QStringLiteral("approve"),
                          QStringLiteral("UPDATE feeds SET listed = 1, approved_at = ?, "
                                         "title = ? WHERE id = ? AND listed = 0"),
                          {now, *title, id});
    }
    return changeList(QStringLiteral("approve"),
                      QStringLiteral("UPDATE feeds SET listed = 1, approved_at = ? "
                                     "WHERE id = ? AND listed = 0"),
                      {now, id});
}

Store::Outcome Store::reject(qint64 id)
{
    const auto writer = WriterLock(sqlite);
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, QStringLiteral("DELETE FROM feeds WHERE id = ? AND listed = 0"), {id})) {
        fail(QStringLiteral("reject"), query.lastError().text());
        return Outcome::Failed;
    }
    return query.numRowsAffected() == 1 ? Outcome::Done : Outcome::NotFound;
}

Store::Outcome Store::remove(qint64 id)
{
    return changeList(QStringLiteral("remove"),
                      QStringLiteral("DELETE FROM feeds WHERE id = ? AND listed = 1"), {id});
}

Store::Outcome Store::add(const QString &address, const QString &title, const QString &description,
                          qint64 now, qint64 *id)
{
    const auto writer = WriterLock(sqlite);
    if (!begin())
        return Outcome::Failed;
    QSqlQuery query(QSqlDatabase::database(connection, false));
    if (!Run(query, QStringLiteral("SELECT id, listed FROM feeds WHERE address = ?"), {address})) {
        fail(QStringLiteral("add"), query.lastError().text());
        rollback();
        return Outcome::Failed;
    }
    const bool known = query.next();
    const qint64 knownId = known ? query.value(0).toLongLong() : 0;
    const bool listed = known && query.value(1).toInt() == 1;
    query.finish();
    if (listed) {
        rollback();
        *id = knownId;
        return Outcome::Exists;
    }
    const bool ran =
        known ? Run(query,
                    QStringLiteral("UPDATE feeds SET listed = 1, approved_at = ?, title = ?, "
                                   "description = ? WHERE id = ?"),
                    {now, title, description, knownId})
              : Run(query,
                    QStringLiteral("INSERT INTO feeds (address, title, description, listed, "
                                   "votes, first_seen, last_seen, approved_at) "
                                   "VALUES (?, ?, ?, 1, 0, ?, ?, ?)"),
                    {address, title, description, now, now, now});
    if (!ran) {
        fail(QStringLiteral("add"), query.lastError().text());
        rollback();
        return Outcome::Failed;
    }
    if (!Run(query, QStringLiteral("SELECT id FROM feeds WHERE address = ?"), {address}) ||
        !query.next()) {
        fail(QStringLiteral("add"), query.lastError().text());
        rollback();
        return Outcome::Failed;
    }
    *id = query.value(0).toLongLong();
    query.finish();
    if (!bumpListVersion()) {
        rollback();
        return Outcome::Failed;
    }
    return commit() ? Outcome::Done : Outcome::Failed;
}
