// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/listcache.h"

#include "store.h"

namespace {

// The document with its origin marks taken out, and the offsets where they stood.
void CutMarks(std::string_view document, std::string &text, std::vector<std::size_t> &places)
{
    // Taking marks out only shortens the text, so this room is enough.
    text.reserve(document.size());
    for (size_t mark = document.find(OriginMark); mark != std::string_view::npos;
         mark = document.find(OriginMark)) {
        text += document.substr(0, mark);
        // The offset counts in the text without marks, where the origin belongs. With M for the
        // mark, aMbMc becomes abc with the places 1 and 2.
        places.push_back(text.size());
        document.remove_prefix(mark + OriginMark.size());
    }
    text += document;
}

} // namespace

FeedDocuments::Document FeedDocuments::get(Kind kind, const QString &origin) const
{
    std::shared_ptr<const Build> build;
    {
        // Held only to copy the pointer; a refresh that swaps in a new build meanwhile leaves this
        // one whole for as long as the reply holds it.
        const std::lock_guard lock(mutex);
        build = current;
    }
    if (!build)
        return {};
    const int index = kind == Kind::List ? 0 : 1;
    // Both share the build's life.
    return {std::shared_ptr<const std::string>(build, &build->text[index]),
            std::shared_ptr<const std::vector<std::size_t>>(build, &build->places[index]),
            origin.toStdString(), build->version};
}

Result<> FeedDocuments::refresh(Store &store, bool force)
{
    // Read before the rows: if the list changes in between, the build carries the older version,
    // and the next call sees a difference and builds again.
    const Result<qint64> version = store.listVersion();
    if (!version)
        return version.failure();
    if (!force && *version == builtVersion)
        return Done{};
    const Result<QList<FeedRow>> shown = store.shown(MaxListedFeeds);
    if (!shown)
        return shown.failure();
    const Result<QList<FeedRow>> newest = store.newest(NewestCount);
    if (!newest)
        return newest.failure();
    // Filled completely before it is swapped in, and only after both reads succeeded, so a failure
    // leaves the last build in place.
    auto build = std::make_shared<Build>();
    CutMarks(WriteFeedList(channel, *shown), build->text[0], build->places[0]);
    CutMarks(WriteNewFeeds(channel, *newest), build->text[1], build->places[1]);
    build->version = *version;
    {
        const std::lock_guard lock(mutex);
        current = std::move(build);
    }
    builtVersion = *version;
    return Done{};
}
