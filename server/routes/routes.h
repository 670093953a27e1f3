// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "databaseworker.h"
#include "httpserver.h"
#include "ratelimit.h"
#include "routes/listcache.h"
#include "visits.h"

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

    Routes(const Settings &settings, DatabaseWorker &database, FeedDocuments &documents,
           VisitCounter &visits);

    void handle(const Request &request, const HttpServer::Respond &respond);

private:
    Reply feedListXml(const Request &request) const;
    Reply newXml(const Request &request) const;
    Reply feedListPhp(const Request &request);
    void feedAdd(const Request &request, const HttpServer::Respond &respond);

    const Settings settings;
    DatabaseWorker &database;
    FeedDocuments &documents;
    VisitCounter &visits;
    RateLimit limit;
    VisitPace visitPace;
};

// An RSS document as a reply, or 503 before there is one.
Reply DocumentReply(std::shared_ptr<const std::string> document);
