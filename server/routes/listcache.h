// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "result.h"
#include "routes/rsswriter.h"

#include <QHash>
#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Store;

// The list and the feed of new arrivals as last built. Requests only read what is here and
// never wait for the database: the database thread builds both anew when the list changes,
// and the last good build is served while it cannot.
class FeedDocuments
{
public:
    enum class Kind
    {
        List,
        NewFeeds
    };

    explicit FeedDocuments(ChannelSettings channel) : channel(std::move(channel)) {}

    // The document as asked for by origin ("http://host"), or nullptr before the first build.
    std::shared_ptr<const std::string> get(Kind kind, const QString &origin) const;

    // On the database thread: builds both when the list version moved, or always if forced.
    Result<> refresh(Store &store, bool force);

private:
    // One build: each document in the pieces between the places that name the host, and
    // the whole text for the first few hosts asked by. Any further host gets its copy put
    // together per request, so no value of a request can make the list be built again.
    struct Build
    {
        std::vector<std::string> pieces[2];
        mutable std::mutex mutex;
        mutable QHash<QString, std::shared_ptr<const std::string>> byOrigin[2];
    };

    const ChannelSettings channel;
    mutable std::mutex mutex;
    std::shared_ptr<const Build> current;
    qint64 builtVersion = -1; // the database thread's alone
};
