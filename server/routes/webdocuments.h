// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "httpserver.h"
#include "result.h"
#include "routes/rsswriter.h"
#include "searchindex.h"

#include <memory>
#include <atomic>
#include <string>

class Store;

// A document ready to send as it is, and compressed for the clients that take gzip.
struct ReadyDocument
{
    std::string plain;
    std::string gzip;
    // The same as files to send from, for a document asked for often enough to matter (the
    // page, the lists of a directory of a few thousand feeds); a larger one would be held
    // twice for a rare request.
    std::shared_ptr<const SentFile> plainFile;
    std::shared_ptr<const SentFile> gzipFile;
};

// The page of the listed feeds, every listed feed as OPML and JSON, and the search index, as
// last built. All are built together on the web's own database connection once the list
// version moves (and before the server answers anyone), never on a request's path and never
// on the thread that stores suggestions; requests send the bytes as they are.
class WebDocuments
{
public:
    explicit WebDocuments(ChannelSettings channel) : channel(std::move(channel)) {}

    struct Built
    {
        qint64 version = -1;
        ReadyDocument page;
        ReadyDocument opml;
        ReadyDocument json;
        SearchIndex index; // with each feed's entry on a page of results
        std::string resultsBottom; // what follows a page of results' entries
    };
    // nullptr before the first build.
    std::shared_ptr<const Built> current() const;

    // Builds everything when the list version moved.
    Result<> refresh(Store &store);

private:
    const ChannelSettings channel;
    // Swapped whole: requests on any thread read it without waiting for a build.
    std::atomic<std::shared_ptr<const Built>> built;
};

// The bytes gzip-compressed (RFC 1952), with zlib.
std::string Gzipped(std::string_view bytes);
