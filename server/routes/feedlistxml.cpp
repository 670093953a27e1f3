// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

// Answers with the feed list as last built, for the request's origin.
Reply Routes::feedListXml(const Request &request) const
{
    return DocumentReply(documents.get(FeedDocuments::Kind::List, request.origin));
}
