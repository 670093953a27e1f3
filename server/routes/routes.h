// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "httpserver.h"
#include "ratelimit.h"
#include "store.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct ChannelSettings
{
    QString title;
    QString description;
    QString link; // empty: the directory's own address
};

// The two feeds the directory serves, built from the database and kept until the list
// changes; several processes may share the database, so its list version is looked at again
// at most once a second.
class FeedCache
{
public:
    enum class Kind
    {
        List,
        NewFeeds
    };
    std::shared_ptr<const std::string> get(Kind kind, const QString &origin, Store &store,
                                           const ChannelSettings &channel);
    void invalidate();

private:
    std::mutex mutex;
    qint64 version = -1;
    std::chrono::steady_clock::time_point checked;
    QHash<QString, std::shared_ptr<const std::string>> built[2];
};

// The directory's addresses. Each route lives in the file of its name.
class Routes
{
public:
    struct Settings
    {
        ChannelSettings channel;
        int hourlyLimit = 20;
        bool approveAll = false;
    };
    // store gives the calling thread's own connection, or nullptr when it cannot be opened;
    // dropStore closes it after a failure, so the next request connects anew (a database
    // server may have restarted).
    Routes(const Settings &settings, std::function<Store *()> store,
           std::function<void()> dropStore);

    Reply handle(const Request &request);

private:
    Reply feedList(const Request &request, FeedCache::Kind kind);
    Reply visit(const Request &request);
    Reply suggest(const Request &request);

    Settings settings;
    std::function<Store *()> store;
    std::function<void()> dropStore;
    FeedCache cache;
    RateLimit limit;
};

// The RSS documents themselves, written with QXmlStreamWriter.
std::string BuildFeedList(const ChannelSettings &channel, const QString &origin,
                          const QList<FeedRow> &listed);
std::string BuildNewFeeds(const ChannelSettings &channel, const QString &origin,
                          const QList<FeedRow> &newest);
