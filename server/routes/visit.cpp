// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/routes.h"

#include <QDateTime>

Reply Routes::visit(const Request &)
{
    // Counted per day, nothing about the visitor kept. A visit that cannot be counted
    // still gets its answer: the list comes next and matters more.
    if (Store *connection = store()) {
        if (connection->countVisit(QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate)) !=
            Store::Outcome::Done)
            dropStore();
    }
    return TextReply(200, QStringLiteral("Welcome to the feed directory."));
}
