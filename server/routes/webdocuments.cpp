// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/webdocuments.h"

#include "log.h"
#include "routes/feedexports.h"
#include "routes/page.h"
#include "store.h"

#include <QElapsedTimer>
#include <zlib.h>

namespace {

// The list is read from the store, written out in each form it is served in, and published as a
// whole. refresh compares the store's list version with that of the last build and, when they
// differ, fills a fresh Built that no other thread can see until its last step. Ready pairs each
// written text with its gzip form from Gzipped. current hands out a shared pointer, so a request
// keeps the build it started with even if a newer one replaces it meanwhile.
constexpr std::size_t LargestSentFile = std::size_t(8) << 20;

ReadyDocument Ready(std::string text)
{
    ReadyDocument document;
    // Compressed before the move below, which leaves text without its contents.
    document.gzip = Gzipped(text);
    document.plain = std::move(text);
    // Only the plain size decides: at exactly 8 MiB the files are still made, one byte more and
    // both pointers stay null.
    if (document.plain.size() <= LargestSentFile) {
        document.plainFile = std::make_shared<const SentFile>(document.plain);
        // Empty means the compression failed, since even an empty text gives a gzip header and
        // trailer.
        if (!document.gzip.empty())
            document.gzipFile = std::make_shared<const SentFile>(document.gzip);
    }
    return document;
}

} // namespace

std::string Gzipped(std::string_view bytes)
{
    z_stream stream{};
    // 31: a gzip header and trailer around the deflate stream. Large lists take the fastest
    // level: at the default, 300,000 feeds took seconds more for a few percent less.
    const int level = bytes.size() > (std::size_t(1) << 24) ? Z_BEST_SPEED : Z_DEFAULT_COMPRESSION;
    if (deflateInit2(&stream, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // Asked after deflateInit2, so the bound covers this level and the gzip wrapping, and one call
    // with Z_FINISH has room to end the stream.
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int done = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Anything but Z_STREAM_END is a stream cut short, which no client could unpack.
    return done == Z_STREAM_END ? out : std::string();
}

std::shared_ptr<const WebDocuments::Built> WebDocuments::current() const
{
    return built.load();
}

Result<> WebDocuments::refresh(Store &store)
{
    // The version is read before the rows: a build is never older than the version it names.
    const Result<qint64> version = store.listVersion();
    if (!version)
        return version.failure();
    // Before the first build there is no last one, so the first call builds whatever the version.
    if (const auto last = current(); last && last->version == *version)
        return Done{};
    QElapsedTimer timer;
    timer.start();
    auto next = std::make_shared<Built>();
    next->version = *version;

    Result<QList<FeedRow>> shown = store.shown(PageFeeds + 1);
    if (!shown)
        return shown.failure();
    PageContent content;
    content.feeds = std::move(*shown);
    // The one row asked for beyond PageFeeds only tells that there are more; it is taken off again
    // before the page is written.
    content.more = content.feeds.size() > PageFeeds;
    if (content.more)
        content.feeds.removeLast();
    next->page = Ready(WritePage(channel, content));

    OpmlWriter opml(channel);
    FeedsJsonWriter json(channel);
    if (Result<> read = store.eachListed(Store::Order::Id,
                                         [&](const FeedRow &feed) {
                                             const QString site = SiteOf(feed.address);
                                             opml.add(feed, site);
                                             json.add(feed, site);
                                         });
        !read)
        return read;
    next->opml = Ready(opml.finish());
    next->json = Ready(json.finish());

    // Must come before the first add, which packs each entry with the fragments known by then.
    next->index.setEntryFragments(FeedEntryFragments());
    if (Result<> read = store.eachListed(Store::Order::Title,
                                         [&](const FeedRow &feed) {
                                             next->index.add(feed.id, feed.title,
                                                             feed.description, feed.address,
                                                             WriteFeedEntry(feed));
                                         });
        !read)
        return read;
    next->index.finish();
    next->resultsBottom = WritePageBottom(1);

    // Worth a line only for a large list.
    if (timer.elapsed() >= 1000)
        Log(QStringLiteral("built the page, the lists and the search index of %1 feeds in %2 ms "
                           "(index %3 KB)")
                .arg(next->index.feeds())
                .arg(timer.elapsed())
                .arg(next->index.bytes() / 1024));
    // Reached only when every read succeeded: a failure above returns early and leaves the
    // previous build being served.
    built.store(std::move(next));
    return Done{};
}
