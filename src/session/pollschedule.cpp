// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/pollschedule.h"

#include <algorithm>
#include <cmath>

namespace {

// Past this a number of seconds is read as this: a long run of digits is a long wait, not a
// number to overflow.
constexpr qint64 LargestSeconds = 2147483648;

// Reads a count of seconds, bare or in quotes. Anything but plain digits, such as an empty value
// or "-5", gives nothing, so callers can tell an unreadable value from 0.
std::optional<qint64> deltaSeconds(QByteArrayView digits)
{
    digits = digits.trimmed();
    if (digits.size() >= 2 && digits.front() == '"' && digits.back() == '"')
        digits = digits.sliced(1, digits.size() - 2);
    if (digits.isEmpty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // Ten digits fit a qint64, so the conversion below cannot overflow.
    if (digits.size() > 10)
        return LargestSeconds;
    return std::min(digits.toLongLong(), LargestSeconds);
}

std::optional<qint64> maxAge(const Answer &answer)
{
    const std::optional<QByteArray> control = answer.field("Cache-Control");
    if (!control)
        return std::nullopt;
    for (const QByteArray &directive : control->split(',')) {
        const qsizetype equals = directive.indexOf('=');
        // compare() returns 0 on a match, so a non-zero result skips the directive. The whole name
        // is compared, so "s-maxage" does not pass for "max-age".
        if (equals < 0 || directive.first(equals).trimmed().compare("max-age", Qt::CaseInsensitive))
            continue;
        // The first max-age decides. If its value is unreadable, freshness() falls back to
        // Expires.
        return deltaSeconds(directive.sliced(equals + 1));
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> PollSchedule::freshness(const Answer &answer, const QDateTime &now)
{
    std::optional<qint64> lifetime = maxAge(answer);
    if (!lifetime) {
        const std::optional<QByteArray> expires = answer.field("Expires");
        if (!expires)
            return std::nullopt;
        const QDateTime until = ReadHttpDate(*expires);
        const QDateTime date = ReadHttpDate(answer.field("Date").value_or(QByteArray()));
        // An Expires that is no date ("0", "-1") means already stale.
        lifetime =
            until.isValid() ? std::max<qint64>(0, (date.isValid() ? date : now).secsTo(until)) : 0;
    }
    // A missing or unreadable Age counts as 0. With max-age=3600 and Age: 600, 3000 seconds
    // remain; an Age beyond the lifetime gives 0, not a negative.
    const qint64 age = deltaSeconds(answer.field("Age").value_or(QByteArray())).value_or(0);
    return std::max<qint64>(0, *lifetime - age);
}

// The longest wish wins: with the default rules, 3600 fresh seconds and a ttl of 90 minutes give
// 5400.
qint64 PollSchedule::interval(const FeedPace &pace) const
{
    qint64 seconds = given.defaultSeconds;
    if (pace.freshSeconds)
        seconds = std::max(seconds, *pace.freshSeconds);
    if (pace.ttlMinutes)
        seconds = std::max(seconds, qint64(*pace.ttlMinutes) * 60);
    return std::clamp(seconds, given.floorSeconds, given.ceilingSeconds);
}

qint64 PollSchedule::backoff(qint64 normalSeconds, int failures) const
{
    qint64 seconds = std::max(normalSeconds, given.floorSeconds);
    // Stopping at the ceiling keeps a long run of failures from overflowing. From 1800, three
    // failures give 14400; six reach 115200, which is cut to 86400 under the default rules.
    for (int i = 0; i < failures && seconds < given.ceilingSeconds; ++i)
        seconds *= 2;
    return std::min(seconds, given.ceilingSeconds);
}

QDateTime PollSchedule::dueAfter(const QDateTime &now, qint64 seconds,
                                 QRandomGenerator &random) const
{
    // Clamped before the jitter is added: 1800 seconds come due after 30 to 33 minutes by default,
    // while a wait already at the ceiling gets no jitter.
    const qint64 ms = std::clamp(seconds, given.floorSeconds, given.ceilingSeconds) * 1000;
    const auto jitter =
        qint64(std::floor(random.generateDouble() * given.jitterShare * double(ms)));
    return now.addMSecs(std::min(ms + jitter, given.ceilingSeconds * 1000));
}

PollVerdict PollSchedule::afterAnswer(const Answer &answer, const FeedPace &before,
                                      const QDateTime &now, QRandomGenerator &random) const
{
    PollVerdict verdict;
    verdict.pace = before;
    const int status = answer.status.code;
    if (status == 410) {
        verdict.gone = true;
        return verdict;
    }
    if (answer.notModified || status == 304 || answer.status.success()) {
        // A 304 here carries the last full answer's head again; its freshness stands.
        if (!answer.notModified && status != 304)
            verdict.pace.freshSeconds = freshness(answer, now);
        // The failures are cleared and the freshness is set before interval() reads the pace, so
        // one success ends the backoff.
        verdict.pace.failures = 0;
        verdict.due = dueAfter(now, interval(verdict.pace), random);
        return verdict;
    }
    verdict.pace.failures = before.failures + 1;
    // Built on the pace from before, as an error's own caching headers are not read. The first
    // failure already doubles the wait.
    qint64 wait = backoff(interval(before), verdict.pace.failures);
    if (status == 429 || status == 503)
        wait = std::max(wait, answer.retryAfterSeconds(now).value_or(0));
    verdict.due = dueAfter(now, wait, random);
    return verdict;
}

// Freshness and ttl are kept, so a later 304 returns to the same interval.
PollVerdict PollSchedule::afterFailure(const FeedPace &before, const QDateTime &now,
                                       QRandomGenerator &random) const
{
    PollVerdict verdict;
    verdict.pace = before;
    verdict.pace.failures = before.failures + 1;
    verdict.due = dueAfter(now, backoff(interval(before), verdict.pace.failures), random);
    return verdict;
}

QList<QDateTime> PollSchedule::spread(qsizetype count, const QDateTime &now) const
{
    QList<QDateTime> dues;
    dues.reserve(count);
    const qint64 spanMs = given.spreadSeconds * 1000;
    // A single feed is due now, which also avoids dividing by zero. Five feeds over 300 seconds
    // are 75 seconds apart.
    for (qsizetype i = 0; i < count; ++i)
        dues << now.addMSecs(count < 2 ? 0 : spanMs * i / (count - 1));
    return dues;
}
