// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "databaseurl.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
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

// One connection to the directory's database. A connection belongs to the thread that
// opened it, so each thread of the server holds its own Store.
class Store
{
public:
    Store(const DatabaseTarget &target, const QString &connectionName);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // Connects and brings the schema up to date.
    bool open(QString *error);
    QString lastError() const { return error; }

    enum class Outcome
    {
        Done,
        NotFound,
        Exists,
        Failed
    };

    // A new address becomes a pending suggestion (listed at once with approveAll); a known
    // one gets one more vote.
    Outcome suggest(const QString &address, const QString &title, const QString &description,
                    bool approveAll, qint64 now);
    Outcome countVisit(const QString &day);
    // Grows with every change to what the list shows, so readers of the list know when to
    // build it again.
    std::optional<qint64> listVersion();

    std::optional<QList<FeedRow>> listed();
    std::optional<QList<FeedRow>> newest(int count);
    std::optional<QList<FeedRow>> pending();

    Outcome approve(qint64 id, const std::optional<QString> &title, qint64 now);
    Outcome reject(qint64 id);
    Outcome remove(qint64 id);
    // Lists an address at once; a pending suggestion of it is approved with these values.
    Outcome add(const QString &address, const QString &title, const QString &description,
                qint64 now, qint64 *id);

private:
    bool begin();
    bool commit();
    void rollback();
    bool bumpListVersion();
    // One statement that changes exactly one row of the list, in a transaction that also
    // moves the list version; NotFound when it changes none.
    Outcome changeList(const QString &what, const QString &sql, const QVariantList &values);
    bool migrate();
    std::optional<QList<FeedRow>> rows(const QString &sql, const QVariantList &values);
    bool fail(const QString &what, const QString &reason);

    DatabaseTarget target;
    QString connection;
    QString error;
    bool sqlite = true;
};
