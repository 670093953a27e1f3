// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "databaseurl.h"
#include "result.h"
#include "suggestion.h"

#include <QList>
#include <QMap>
#include <QString>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

struct FeedRow
{
    qint64 id = 0;
    QString address;
    QString title;
    QString description;
    qint64 votes = 0;
    qint64 firstSeen = 0; // milliseconds since the epoch, UTC
    qint64 lastSeen = 0;
    qint64 approvedAt = 0; // 0 while pending
};

// The time as the database keeps it: milliseconds since the epoch.
qint64 NowMilliseconds();

// The key the list is ordered by: the title compared without case, exactly as
// QString::compare(Qt::CaseInsensitive) orders titles, but as text whose plain byte order
// gives that order, so SQLite and PostgreSQL sort it alike and an index serves it.
QString TitleSortKey(const QString &title);

// One connection to the directory's database, used by one thread.
class Store
{
public:
    // busyTimeout: how long a statement waits for another process's SQLite lock.
    Store(const DatabaseTarget &target, const QString &connectionName,
          std::chrono::milliseconds busyTimeout = std::chrono::seconds(10));
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Connects and brings the schema up to date. With readOnlyFallback, an SQLite file that
    // cannot be written is opened read-only instead (the schema must then be current).
    Result<> open(bool readOnlyFallback = false);
    bool readOnly() const { return readOnlyMode; }

    // The writes of many callers in one transaction, so one sync serves them all. While a
    // group is open each write runs in a savepoint of it: one that fails is undone alone and
    // the others stay. An error that undoes the whole transaction (SQLite does so for a full
    // disk or a broken file) fails every write after it and the commit.
    Result<> beginGroup();
    Result<> commitGroup();
    void rollbackGroup();

    // A new address becomes a pending suggestion (listed at once with approveAll); a known
    // one gets one more vote.
    Result<> suggest(const QString &address, const QString &title, const QString &description,
                     bool approveAll, qint64 now);
    // Adds each day's count of visits to the kept ones, all or nothing.
    Result<> countVisits(const QMap<QString, qint64> &perDay);
    // Grows with every change to what the list shows, so readers of the list know when to
    // build it again.
    Result<qint64> listVersion();

    Result<QList<FeedRow>> listed();          // every listed feed, by ID
    Result<QList<FeedRow>> shown(int count);  // the first listed feeds by title
    Result<QList<FeedRow>> newest(int count); // the last listed first
    Result<QList<FeedRow>> pending();
    // Every listed feed, one at a time, so a list of many thousands is never held whole.
    enum class Order
    {
        Id,
        Title, // as shown() orders them
    };
    Result<> eachListed(Order order, const std::function<void(const FeedRow &)> &visit);
    // The listed feeds of these IDs, in no particular order.
    Result<QList<FeedRow>> listedByIds(const QList<qint64> &ids);

    // NotFound when no pending suggestion has the ID.
    Result<> approve(qint64 id, const std::optional<QString> &title, qint64 now);
    Result<> reject(qint64 id);
    // NotFound when no listed feed has the ID.
    Result<> remove(qint64 id);

    struct Added
    {
        qint64 id = 0;
        bool alreadyListed = false; // nothing was changed
    };
    // Lists an address at once; a pending suggestion of it is approved with these values.
    Result<Added> add(const QString &address, const QString &title, const QString &description,
                      qint64 now);
    // The same for many, in one transaction: all are listed, or none.
    Result<QList<Added>> addAll(const QList<Suggestion> &feeds, qint64 now);

private:
    class Transaction;

    Result<Added> addOne(const Suggestion &feed, qint64 now);
    Result<> openReadWrite();
    Result<> openReadOnly();
    Result<> setUp();
    Result<> begin();
    Result<> commit();
    void rollback();
    std::unique_lock<std::mutex> writerLock() const;
    Result<> savepoint();
    Result<> releaseSavepoint();
    void rollbackToSavepoint();
    void endGroup();
    Result<> bumpListVersion();
    // One statement that changes exactly one row of the list, in a transaction that also
    // moves the list version; NotFound when it changes none.
    Result<> changeList(const QString &what, const QString &sql, const QVariantList &values);
    Result<> migrate();
    Result<> fillTitleKeys();
    Result<int> schemaVersion();
    Result<QList<FeedRow>> rows(const QString &sql, const QVariantList &values);
    Result<> eachRow(const QString &sql, const QVariantList &values,
                     const std::function<void(const FeedRow &)> &visit);

    DatabaseTarget target;
    QString connection;
    std::chrono::milliseconds busyTimeout;
    bool sqlite = true;
    bool readOnlyMode = false;
    bool grouped = false;
    std::optional<Failure> groupLost; // why the group's transaction is gone
    std::unique_lock<std::mutex> groupWriter;
};
