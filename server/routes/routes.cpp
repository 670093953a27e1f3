// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

#include "store.h"
#include "suggestion.h"

#include <QDateTime>

Routes::Routes(const Settings &settings, DatabaseWorker &database, FeedDocuments &documents,
               VisitCounter &visits)
    : settings(settings), database(database), documents(documents), visits(visits),
      limit(settings.hourlyLimit)
{}

void Routes::handle(const Request &request, const HttpServer::Respond &respond)
{
    if (request.method != "GET" && request.method != "HEAD")
        return respond(TextReply(405, QStringLiteral("only GET and HEAD are answered here")));
    if (request.path == QLatin1String("/feedlist.xml"))
        return respond(feedListXml(request));
    if (request.path == QLatin1String("/new.xml"))
        return respond(newXml(request));
    if (request.path == QLatin1String("/feedlist.php"))
        return respond(feedListPhp(request));
    if (request.path == QLatin1String("/feedadd.php"))
        return feedAdd(request, respond);
    respond(TextReply(404, QStringLiteral("no such page here")));
}

Reply Routes::feedListXml(const Request &request) const
{
    return DocumentReply(documents.get(FeedDocuments::Kind::List, request.origin));
}

Reply Routes::newXml(const Request &request) const
{
    return DocumentReply(documents.get(FeedDocuments::Kind::NewFeeds, request.origin));
}

Reply Routes::feedListPhp(const Request &request)
{
    // Counted per day, nothing about the visitor kept, and written later in a batch: the
    // answer never waits for the database. A HEAD is no visit; nor is a flood of them.
    Reply reply = TextReply(200, QStringLiteral("Welcome to the feed directory."));
    if (request.method != "GET")
        return reply;
    if (visitPace.take(request.client, std::chrono::steady_clock::now()))
        visits.count(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    else
        reply.delay = std::chrono::seconds(1);
    return reply;
}

void Routes::feedAdd(const Request &request, const HttpServer::Respond &respond)
{
    // A HEAD must change nothing, and what a suggestion answers depends on storing it.
    if (request.method != "GET") {
        Reply reply = TextReply(405, QStringLiteral("a suggestion is made with GET"));
        reply.allow = "GET";
        return respond(reply);
    }
    const Result<Suggestion> suggestion = ParseSuggestion(request.query);
    if (!suggestion)
        return respond(TextReply(400, suggestion.failure().cause));
    if (database.readOnly())
        return respond(TextReply(503, QStringLiteral("the directory takes no suggestions now")));
    if (!limit.take(request.client, std::chrono::steady_clock::now()))
        return respond(TextReply(429, QStringLiteral("too many suggestions from this address; "
                                                     "try again in an hour")));
    const bool approveAll = settings.approveAll;
    database.submit(
        [suggestion = *suggestion, approveAll, this](Store &store) -> Result<> {
            Result<> stored = store.suggest(suggestion.address, suggestion.title,
                                            suggestion.description, approveAll, NowMilliseconds());
            // Listed at once: the list shows it before the client hears so.
            if (stored && approveAll)
                documents.refresh(store, true);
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

Reply DocumentReply(std::shared_ptr<const std::string> document)
{
    if (!document)
        return TextReply(503, QStringLiteral("the directory's storage is not available"));
    Reply reply;
    reply.contentType = "application/rss+xml; charset=utf-8";
    reply.body = std::move(document);
    return reply;
}
