// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "httpserver.h"

#include <QDateTime>
#include <QMap>
#include <mutex>
#include <string_view>

// When each version of the list was first seen, to the second and always later than the
// version before it, so Last-Modified moves whenever the ETag does.
class ListClock
{
public:
    struct Time
    {
        qint64 seconds = -1; // since the epoch; -1: none
        std::string http;    // as an HTTP date
    };
    // The time of the version; a version older than the newest seen and not kept has none.
    // Written as a date once per version, not per request.
    Time at(qint64 version);

private:
    std::mutex mutex;
    QMap<qint64, Time> times; // the last few versions
};

// What identifies a document as built for one version of the list.
struct Validators
{
    std::string etag;            // quoted
    ListClock::Time modified{}; // seconds -1: none
};

Validators ListValidators(ListClock &clock, qint64 version, std::string_view kind);

// How long clients and caches may keep the lists and the page.
constexpr std::string_view ListCaching = "max-age=300";

// Adds ETag, Last-Modified and Cache-Control to a 200, and makes it a 304 without a body when
// the request's validators match (If-None-Match, else If-Modified-Since, as RFC 9110 orders
// them).
void ApplyValidators(Reply &reply, const Request &request, const Validators &validators,
                     std::string_view caching = ListCaching);

// An HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(const QDateTime &time);
