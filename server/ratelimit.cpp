// SPDX-License-Identifier: GPL-3.0-or-later
#include "ratelimit.h"

#include <boost/asio/ip/address.hpp>

namespace {

// One IPv6 client commonly holds a whole /64 and can pick any address in it.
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

} // namespace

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
    if (it != taken.end() && !it->empty())
        it->pop_back();
}
