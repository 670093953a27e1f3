// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/webdocuments.h"

#include "routes/feedexports.h"
#include "routes/page.h"
#include "store.h"

std::shared_ptr<const WebDocuments::Built> WebDocuments::page() const
{
    const std::lock_guard lock(mutex);
    return currentPage;
}

std::shared_ptr<const WebDocuments::Built> WebDocuments::opml() const
{
    const std::lock_guard lock(mutex);
    return currentOpml;
}

std::shared_ptr<const WebDocuments::Built> WebDocuments::json() const
{
    const std::lock_guard lock(mutex);
    return currentJson;
}

Result<> WebDocuments::refresh(Store &store)
{
    // The version is read before the rows: a build is never older than the version it names.
    const Result<qint64> version = store.listVersion();
    if (!version)
        return version.failure();
    if (const auto built = page(); built && built->version == *version)
        return Done{};
    Result<QList<FeedRow>> shown = store.shown(PageFeeds + 1);
    if (!shown)
        return shown.failure();
    PageContent content;
    content.feeds = std::move(*shown);
    content.more = content.feeds.size() > PageFeeds;
    if (content.more)
        content.feeds.removeLast();
    auto built = std::make_shared<Built>(Built{*version, WritePage(channel, content)});
    const std::lock_guard lock(mutex);
    currentPage = std::move(built);
    return Done{};
}

Result<> WebDocuments::buildLists(Store &store)
{
    const Result<qint64> version = store.listVersion();
    if (!version)
        return version.failure();
    if (const auto built = opml(); built && built->version == *version)
        return Done{};
    const Result<QList<FeedRow>> listed = store.listed();
    if (!listed)
        return listed.failure();
    auto opmlBuilt = std::make_shared<Built>(Built{*version, WriteOpml(channel, *listed)});
    auto jsonBuilt = std::make_shared<Built>(Built{*version, WriteFeedsJson(channel, *listed)});
    const std::lock_guard lock(mutex);
    currentOpml = std::move(opmlBuilt);
    currentJson = std::move(jsonBuilt);
    return Done{};
}
