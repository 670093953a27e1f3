// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

#include <QDateTime>

Reply Routes::feedListPhp(const Request &request)
{
    // Counted per day, nothing about the visitor kept, and written later in a batch: the
    // answer never waits for the database. A HEAD is no visit.
    if (request.method == "GET")
        visits.count(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
    return TextReply(200, QStringLiteral("Welcome to the feed directory."));
}
