// SPDX-License-Identifier: GPL-3.0-or-later
#include "ratelimit.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

// Limits how often a client may act, in two ways: RateLimit keeps the times of the last hour,
// VisitPace a bucket of tokens that refills. Both look clients up by ClientKey, which folds an
// IPv6 address to its /64 network and an IPv4-mapped one to plain IPv4, and leaves unparsable text
// as it is. The tables are swept only past 4096 entries, under the lock.
QString ClientKey(const QString &client)
{
    if (!client.contains(u':'))
        return client;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address_v6(client.toStdString(), ec);
    if (ec)
        return client;
    if (address.is_v4_mapped())
        return QString::fromStdString(
            boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address).to_string());
    auto bytes = address.to_bytes();
    for (size_t i = 8; i < bytes.size(); ++i)
        bytes[i] = 0;
    return QString::fromStdString(boost::asio::ip::address_v6(bytes).to_string()) +
           QStringLiteral("/64");
}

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
    auto &times = taken[ClientKey(client)];
    while (!times.empty() && times.front() <= hourAgo)
        times.pop_front();
    // A refused try is not recorded, so it does not prolong the wait: at 20 an hour, the 21st
    // passes once the first is an hour old.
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
    auto it = taken.find(ClientKey(client));
    // Removes the newest time, which may belong to another request of the same client; the count
    // comes out right either way.
    if (it != taken.end() && !it->empty())
        it->pop_back();
}

namespace {

constexpr double VisitBurst = 60;
constexpr double VisitsPerSecond = 1;

} // namespace

bool VisitPace::take(const QString &client, std::chrono::steady_clock::time_point now)
{
    const std::lock_guard lock(mutex);
    // Forget clients whose bucket has filled up again: they are as new.
    if (buckets.size() > 4096) {
        for (auto it = buckets.begin(); it != buckets.end();) {
            // Even an empty bucket is full after 60 / 1 = 60 seconds, so dropping an older one
            // changes nothing.
            if (now - it->last > std::chrono::seconds(int(VisitBurst / VisitsPerSecond)))
                it = buckets.erase(it);
            else
                ++it;
        }
    }
    const QString key = ClientKey(client);
    auto found = buckets.find(key);
    if (found == buckets.end())
        found = buckets.insert(key, Bucket{VisitBurst, now});
    Bucket &bucket = *found;
    const double seconds = std::chrono::duration<double>(now - bucket.last).count();
    // Tokens are fractions: 0.4 left and 0.7 seconds later make 1.1, so one visit passes and 0.1
    // remains. The cap stops a long absence from saving up more than 60.
    bucket.tokens = std::min(VisitBurst, bucket.tokens + seconds * VisitsPerSecond);
    bucket.last = now;
    if (bucket.tokens < 1)
        return false;
    bucket.tokens -= 1;
    return true;
}
