// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "databaseworker.h"
#include "httpserver.h"
#include "ratelimit.h"
#include "routes/listcache.h"
#include "routes/validators.h"
#include "routes/webdocuments.h"
#include "visits.h"

#include <functional>

// The directory's addresses.
class Routes
{
public:
    struct Settings
    {
        ChannelSettings channel;
        int hourlyLimit = 20;
        bool approveAll = false;
    };

    // database stores suggestions and builds the reader's lists; searches read only what
    // webDocuments last built.
    Routes(const Settings &settings, DatabaseWorker &database, FeedDocuments &documents,
           WebDocuments &webDocuments, VisitCounter &visits);

    void handle(const Request &request, const HttpServer::Respond &respond);

private:
    // How a suggestion ended: its status and a line in words.
    using SuggestionAnswer = std::function<void(unsigned status, const QString &message)>;

    void route(const Request &request, const HttpServer::Respond &respond);
    Reply feedListXml(const Request &request);
    Reply newXml(const Request &request);
    Reply feedListPhp(const Request &request);
    void feedAdd(const Request &request, const HttpServer::Respond &respond);
    void page(const Request &request, const HttpServer::Respond &respond);
    Reply feedList(const Request &request, bool opml);
    void suggestPage(const Request &request, const HttpServer::Respond &respond);
    void suggest(const Request &request, const SuggestionAnswer &answer);

    const Settings settings;
    DatabaseWorker &database;
    FeedDocuments &documents;
    WebDocuments &webDocuments;
    VisitCounter &visits;
    RateLimit limit;
    VisitPace visitPace;
    ListClock clock;
};

// An RSS document as a reply, or 503 before there is one.
Reply DocumentReply(std::shared_ptr<const std::string> document);
// The same for a prebuilt document, its origin put in as it is written.
Reply DocumentReply(FeedDocuments::Document document);

// Whether an address names one of the directory's own pages on the host it was asked by
// (or the host of its configured link): such an address is no feed to list.
bool IsOwnAddress(const QString &address, const QString &origin, const QString &link);
