// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "result.h"

#include <QMap>
#include <QString>
#include <mutex>

class Store;

// Visits counted in memory per day and written in one transaction now and then, so a
// flood of visits costs the database one write a second, not one per visit.
class VisitCounter
{
public:
    void count(const QString &day);
    // On the database thread, in a transaction that may yet fail: settle says how it ended,
    // and what was not committed is kept for the next time.
    Result<> write(Store &store);
    void settle(const Result<> &committed);

private:
    std::mutex mutex;
    QMap<QString, qint64> counted;
    QMap<QString, qint64> writing; // the database thread's alone
};
