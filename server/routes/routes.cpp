// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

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

Reply DocumentReply(std::shared_ptr<const std::string> document)
{
    if (!document)
        return TextReply(503, QStringLiteral("the directory's storage is not available"));
    Reply reply;
    reply.contentType = "application/rss+xml; charset=utf-8";
    reply.body = std::move(document);
    return reply;
}
