// SPDX-License-Identifier: GPL-3.0-or-later
#include "visits.h"

#include "store.h"

void VisitCounter::count(const QString &day)
{
    const std::lock_guard lock(mutex);
    ++counted[day];
}

Result<> VisitCounter::write(Store &store)
{
    // A read-only database keeps none; the counts wait, one number a day.
    if (store.readOnly())
        return Done{};
    QMap<QString, qint64> taken;
    {
        const std::lock_guard lock(mutex);
        taken.swap(counted);
    }
    Result<> written = store.countVisits(taken);
    if (!written) {
        const std::lock_guard lock(mutex);
        for (auto it = taken.cbegin(); it != taken.cend(); ++it)
            counted[it.key()] += it.value();
    }
    return written;
}
