// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/listcache.h"

#include "store.h"

namespace {

constexpr qsizetype KeptOrigins = 16;

std::vector<std::string> Pieces(const std::string &document)
{
    std::vector<std::string> pieces;
    std::string_view rest = document;
    for (size_t mark = rest.find(OriginMark); mark != std::string_view::npos;
         mark = rest.find(OriginMark)) {
        pieces.emplace_back(rest.substr(0, mark));
        rest.remove_prefix(mark + OriginMark.size());
    }
    pieces.emplace_back(rest);
    return pieces;
}

} // namespace

std::shared_ptr<const std::string> FeedDocuments::get(Kind kind, const QString &origin) const
{
    std::shared_ptr<const Build> build;
    {
        const std::lock_guard lock(mutex);
        build = current;
    }
    if (!build)
        return nullptr;
    const int index = kind == Kind::List ? 0 : 1;
    {
        const std::lock_guard lock(build->mutex);
        if (const auto found = build->byOrigin[index].constFind(origin);
            found != build->byOrigin[index].constEnd())
            return *found;
    }
    const std::string host = origin.toStdString();
    const std::vector<std::string> &pieces = build->pieces[index];
    std::string text = pieces.front();
    for (size_t i = 1; i < pieces.size(); ++i) {
        text += host;
        text += pieces[i];
    }
    auto document = std::make_shared<const std::string>(std::move(text));
    const std::lock_guard lock(build->mutex);
    if (build->byOrigin[index].size() < KeptOrigins)
        build->byOrigin[index].insert(origin, document);
    return document;
}

Result<> FeedDocuments::refresh(Store &store, bool force)
{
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
    auto build = std::make_shared<Build>();
    build->pieces[0] = Pieces(WriteFeedList(channel, *shown));
    build->pieces[1] = Pieces(WriteNewFeeds(channel, *newest));
    {
        const std::lock_guard lock(mutex);
        current = std::move(build);
    }
    builtVersion = *version;
    return Done{};
}
