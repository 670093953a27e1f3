// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/answer.h"

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <optional>

// How often followed feeds are fetched in the background.
struct PollRules
{
    qint64 defaultSeconds = qint64(30) * 60;
    qint64 floorSeconds = qint64(15) * 60;
    // A feed that asks for a week still gets a day: a long max-age is most often a server's
    // blanket setting for static files rather than the feed's own word, and one request a
    // day costs its host nothing while a week would leave the reader a week behind.
    qint64 ceilingSeconds = qint64(24) * 60 * 60;
    // Up to this share of an interval is added at random, so feeds fetched together drift
    // apart instead of coming due together for ever.
    double jitterShare = 0.1;
    // Feeds due at a start or an import are spread over this long.
    qint64 spreadSeconds = qint64(5) * 60;
};

// What the schedule keeps of a feed from one fetch to the next.
struct FeedPace
{
    // How long the last full answer said it stays fresh; a 304 leaves it as it was.
    std::optional<qint64> freshSeconds;
    // The channel's RSS ttl, as the last parse read it.
    std::optional<int> ttlMinutes;
    // Failures in a row; 0 after a success.
    int failures = 0;
};

// When a feed is fetched next.
struct PollVerdict
{
    QDateTime due; // invalid when the feed is gone
    FeedPace pace;
    bool gone = false;
};

// When each followed feed is due, from its answers; no network, no timers: the time and the
// random source are the caller's.
class PollSchedule
{
public:
    explicit PollSchedule(const PollRules &rules = {}) : given(rules) {}
    const PollRules &rules() const { return given; }

    // How many seconds the answer stays fresh, as a private cache reads it: max-age (a shared
    // cache's s-maxage is not the reader's), else Expires less Date (less now without a
    // Date), an Age taken off; nothing when it says neither.
    static std::optional<qint64> freshness(const Answer &answer, const QDateTime &now);

    // The usual interval: the default, or longer where the answer or the ttl asks, within
    // the floor and the ceiling.
    qint64 interval(const FeedPace &pace) const;
    // After failures in a row: the interval doubled per failure, at most the ceiling.
    qint64 backoff(qint64 normalSeconds, int failures) const;
    // seconds from now, with up to jitterShare of it added at random, never past the ceiling.
    QDateTime dueAfter(const QDateTime &now, qint64 seconds, QRandomGenerator &random) const;

    // An answer came: a success (2xx, 304) is due after the usual interval, a 429 or 503 no
    // sooner than its Retry-After, any other status backs off, and 410 ends polling.
    PollVerdict afterAnswer(const Answer &answer, const FeedPace &before, const QDateTime &now,
                            QRandomGenerator &random) const;
    // No answer came.
    PollVerdict afterFailure(const FeedPace &before, const QDateTime &now,
                             QRandomGenerator &random) const;

    // The dues of count feeds found due together at a start or an import, in their order:
    // the first now, the last spreadSeconds later, the rest evenly between.
    QList<QDateTime> spread(qsizetype count, const QDateTime &now) const;

    // A move the feed's stored address follows: 301 and 308; 302, 303 and 307 are for now.
    static bool permanentMove(int status) { return status == 301 || status == 308; }

private:
    PollRules given;
};
