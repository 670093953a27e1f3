// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

// Answers with the new arrivals as last built, for the request's origin.
Reply Routes::newXml(const Request &request) const
{
    return DocumentReply(documents.get(FeedDocuments::Kind::NewFeeds, request.origin));
}
