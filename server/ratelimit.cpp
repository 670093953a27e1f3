// SPDX-License-Identifier: GPL-3.0-or-later
#include "ratelimit.h"

bool RateLimit::take(const QString &client, std::chrono::steady_clock::time_point now)
{
    if (perHour <= 0)
        return true;
    const auto hourAgo = now - std::chrono::hours(1);
    const std::lock_guard lock(mutex);
    // Forget clients whose hour has passed, so the table stays as small as the last hour.
    if (taken.size() > 4096) {
        for (auto it = taken.begin(); it != taken.end();) {
            if (it->empty() || it->back() <= hourAgo)
                it = taken.erase(it);
            else
                ++it;
        }
    }
    auto &times = taken[client];
    while (!times.empty() && times.front() <= hourAgo)
        times.pop_front();
    if (int(times.size()) >= perHour)
        return false;
    times.push_back(now);
    return true;
}

void RateLimit::giveBack(const QString &client)
{
    if (perHour <= 0)
        return;
    const std::lock_guard lock(mutex);
    auto it = taken.find(client);
    if (it != taken.end() && !it->empty())
        it->pop_back();
}
