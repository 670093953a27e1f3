// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"
#include "suggestion.h"

Reply Routes::suggest(const Request &request)
{
    QString reason;
    const std::optional<Suggestion> suggestion = ParseSuggestion(request.query, &reason);
    if (!suggestion)
        return TextReply(400, reason);
    if (!limit.take(request.client, std::chrono::steady_clock::now()))
        return TextReply(429, QStringLiteral("too many suggestions from this address; try again "
                                             "in an hour"));
    Store *connection = store();
    if (!connection ||
        connection->suggest(suggestion->address, suggestion->title, suggestion->description,
                            settings.approveAll, NowMilliseconds()) != Store::Outcome::Done) {
        limit.giveBack(request.client);
        if (connection)
            dropStore();
        return TextReply(503,
                         QStringLiteral("the suggestion could not be stored; try again later"));
    }
    if (settings.approveAll) {
        cache.invalidate();
        return TextReply(200, QStringLiteral("Thank you: the feed is listed."));
    }
    return TextReply(200, QStringLiteral("Thank you: the feed waits for approval."));
}
