// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

#include <QDateTime>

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
