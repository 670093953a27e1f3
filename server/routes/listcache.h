// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "result.h"
#include "routes/rsswriter.h"

#include <QString>
#include <cstddef>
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

    // A document as last built, and the origin asked for ("http://host") to put at its places
    // as it is written: no request copies the document, whatever host it names.
    struct Document
    {
        std::shared_ptr<const std::string> text; // nullptr before the first build
        std::shared_ptr<const std::vector<std::size_t>> places;
        std::string origin;
        qint64 version = -1; // the list version it was built for
    };
    Document get(Kind kind, const QString &origin) const;

    // On the database thread: builds both when the list version moved, or always if forced.
    Result<> refresh(Store &store, bool force);

private:
    // One build: each document without its origin marks, and where they stood.
    struct Build
    {
        std::string text[2];
        std::vector<std::size_t> places[2];
        qint64 version = -1;
    };

    const ChannelSettings channel;
    mutable std::mutex mutex;
    std::shared_ptr<const Build> current;
    qint64 builtVersion = -1; // the database thread's alone
};
