// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/validators.h"

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QTimeZone>

namespace {

constexpr qsizetype KeptVersions = 8;
const QString HttpDateFormat = QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'");

// The entity tags of If-None-Match; a weak one compares by its tag, as RFC 9110 says for
// this header.
bool MatchesAny(std::string_view header, const std::string &etag)
{
    const QList<QByteArray> tags = QByteArray(header.data(), qsizetype(header.size())).split(',');
    for (QByteArray tag : tags) {
        tag = tag.trimmed();
        if (tag == "*")
            return true;
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == QByteArray::fromStdString(etag))
            return true;
    }
    return false;
}

} // namespace

ListClock::Time ListClock::at(qint64 version)
{
    const std::lock_guard lock(mutex);
    if (const auto found = times.constFind(version); found != times.constEnd())
        return *found;
    if (!times.isEmpty() && version < times.lastKey())
        return {};
    qint64 now = QDateTime::currentSecsSinceEpoch();
    if (!times.isEmpty())
        now = std::max(now, times.last().seconds + 1);
    Time time{now, HttpDate(QDateTime::fromSecsSinceEpoch(now, Qt::UTC))};
    times.insert(version, time);
    while (times.size() > KeptVersions)
        times.erase(times.begin());
    return time;
}

Validators ListValidators(ListClock &clock, qint64 version, std::string_view kind)
{
    return {'"' + std::to_string(version) + '-' + std::string(kind) + '"', clock.at(version)};
}

std::string HttpDate(const QDateTime &time)
{
    return QLocale::c()
        .toString(time.toUTC(), HttpDateFormat)
        .toStdString();
}

void ApplyValidators(Reply &reply, const Request &request, const Validators &validators,
                     std::string_view caching)
{
    if (reply.status != 200)
        return;
    reply.headers.emplace_back("ETag", validators.etag);
    if (validators.modified.seconds >= 0)
        reply.headers.emplace_back("Last-Modified", validators.modified.http);
    reply.headers.emplace_back("Cache-Control", std::string(caching));
    bool unchanged = false;
    if (!request.ifNoneMatch.empty()) {
        unchanged = MatchesAny(request.ifNoneMatch, validators.etag);
    } else if (!request.ifModifiedSince.empty() && validators.modified.seconds >= 0) {
        // The form HTTP dates are sent in; Qt's RFC 2822 reading does not take "GMT".
        QDateTime since = QLocale::c().toDateTime(
            QString::fromLatin1(request.ifModifiedSince.data(),
                                qsizetype(request.ifModifiedSince.size())),
            HttpDateFormat);
        since.setTimeZone(QTimeZone::utc());
        unchanged = since.isValid() && validators.modified.seconds <= since.toSecsSinceEpoch();
    }
    if (unchanged) {
        reply.status = 304;
        reply.body.reset();
        reply.file.reset();
        reply.places.reset();
        reply.inserted.clear();
    }
}
