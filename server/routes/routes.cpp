// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

Routes::Routes(const Settings &settings, std::function<Store *()> store,
               std::function<void()> dropStore)
    : settings(settings), store(std::move(store)), dropStore(std::move(dropStore)),
      limit(settings.hourlyLimit)
{}

Reply Routes::handle(const Request &request)
{
    if (request.method != "GET" && request.method != "HEAD")
        return TextReply(405, QStringLiteral("only GET and HEAD are answered here"));
    if (request.path == QLatin1String("/feedlist.xml"))
        return feedList(request, FeedCache::Kind::List);
    if (request.path == QLatin1String("/new.xml"))
        return feedList(request, FeedCache::Kind::NewFeeds);
    if (request.path == QLatin1String("/feedlist.php"))
        return visit(request);
    if (request.path == QLatin1String("/feedadd.php"))
        return suggest(request);
    return TextReply(404, QStringLiteral("no such page here"));
}
