// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <deque>
#include <mutex>

// Counts each client's accepted suggestions over the last hour, in this process; a client
// is an IPv4 address or an IPv6 /64.
class RateLimit
{
public:
    explicit RateLimit(int perHour) : perHour(perHour) {}

    // Takes one from the client's allowance, or says no when the hour's allowance is used
    // up. A limit of 0 means no limit.
    bool take(const QString &client, std::chrono::steady_clock::time_point now);
    // Gives back what take() took when the suggestion could not be stored after all.
    void giveBack(const QString &client);

private:
    const int perHour;
    std::mutex mutex;
    QHash<QString, std::deque<std::chrono::steady_clock::time_point>> taken;
};
