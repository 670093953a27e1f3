// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "result.h"
#include "routes/rsswriter.h"

#include <memory>
#include <mutex>
#include <string>

class Store;

// The page of the listed feeds, and every listed feed as OPML and JSON, as last built. They
// are built on the web's own database connection, never on the thread that stores
// suggestions: the page once per change of the list, the two lists of every feed at the
// first request after a change (with many thousands of feeds they are megabytes, which a
// directory nobody asks for them need not keep).
class WebDocuments
{
public:
    explicit WebDocuments(ChannelSettings channel) : channel(std::move(channel)) {}

    struct Built
    {
        qint64 version = -1;
        std::string text;
    };
    // nullptr before the first build.
    std::shared_ptr<const Built> page() const;
    std::shared_ptr<const Built> opml() const;
    std::shared_ptr<const Built> json() const;

    // Builds the page when the list version moved.
    Result<> refresh(Store &store);
    // Builds both lists when the list version moved since they were built.
    Result<> buildLists(Store &store);

private:
    const ChannelSettings channel;
    mutable std::mutex mutex;
    std::shared_ptr<const Built> currentPage;
    std::shared_ptr<const Built> currentOpml;
    std::shared_ptr<const Built> currentJson;
};
