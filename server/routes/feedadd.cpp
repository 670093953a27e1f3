// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"
#include "store.h"
#include "suggestion.h"

// Takes a feed suggestion from a GET query, turns away what can be judged at once, and hands the
// rest to the database as a job, with a callback that answers the client. The checks run in a
// fixed order, the client's allowance last, so a suggestion that does not parse or meets a
// read-only database uses up none of it. Once taken, the allowance is given back in the callback
// if storing fails.
void Routes::feedAdd(const Request &request, const HttpServer::Respond &respond)
{
    // A HEAD must change nothing, and what a suggestion answers depends on storing it.
    if (request.method != "GET") {
        Reply reply = TextReply(405, QStringLiteral("a suggestion is made with GET"));
        reply.allow = "GET";
        return respond(reply);
    }
    QString reason;
    const std::optional<Suggestion> suggestion = ParseSuggestion(request.query, &reason);
    if (!suggestion)
        return respond(TextReply(400, reason));
    if (database.readOnly())
        return respond(TextReply(503, QStringLiteral("the directory takes no suggestions now")));
    if (!limit.take(request.client, std::chrono::steady_clock::now()))
        return respond(TextReply(429, QStringLiteral("too many suggestions from this address; "
                                                     "try again in an hour")));
    const bool approveAll = settings.approveAll;
    // Both lambdas copy the values they use from the request and the locals, so neither depends on
    // this call still running when it is invoked.
    database.submit(
        [suggestion = *suggestion, approveAll, this](Store &store) -> Result<> {
            Result<> stored = store.suggest(suggestion.address, suggestion.title,
                                            suggestion.description, approveAll, NowMilliseconds());
            // Listed at once: the list shows it before the client hears so.
            if (stored && approveAll)
                documents.refresh(store, true);
            // The answer rests on storing alone: the result of the refresh does not change it.
            return stored;
        },
        [respond, approveAll, client = request.client, this](const Result<> &stored) {
            if (!stored) {
                limit.giveBack(client);
                return respond(TextReply(
                    503, QStringLiteral("the suggestion could not be stored; try again later")));
            }
            respond(TextReply(
                200, approveAll ? QStringLiteral("Thank you: the feed is listed.")
                                : QStringLiteral("Thank you: the feed waits for approval.")));
        });
}
