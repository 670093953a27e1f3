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
    {
        const std::lock_guard lock(mutex);
        writing.swap(counted);
    }
    return store.countVisits(writing);
}

void VisitCounter::settle(const Result<> &committed)
{
    if (!committed) {
        const std::lock_guard lock(mutex);
        for (auto it = writing.cbegin(); it != writing.cend(); ++it)
            counted[it.key()] += it.value();
    }
    writing.clear();
}
