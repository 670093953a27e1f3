// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <chrono>
#include <deque>
#include <mutex>

// A client as the limits count it: an IPv4 address, or the /64 of an IPv6 address (one
// IPv6 client commonly holds a whole /64 and can pick any address in it).
QString ClientKey(const QString &client);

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

// Paces each client's visits: a burst, then one a second. A client past its pace is
// answered later and not counted, so a flood of visits costs the server little.
class VisitPace
{
public:
    bool take(const QString &client, std::chrono::steady_clock::time_point now);

private:
    struct Bucket
    {
        double tokens = 0;
        std::chrono::steady_clock::time_point last;
    };
    std::mutex mutex;
    QHash<QString, Bucket> buckets;
};
