// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// Where the reader is described, in its User-Agent line.
inline constexpr char ProjectAddress[] = "https://corvanel.example/wirelark";

// What the last full answer for an address said about its version, sent back so that the
// server can answer 304 when nothing changed. Either may be empty.
struct Validators
{
    QString etag;
    QString lastModified;
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
};

// The User-Agent value: "Wirelark/<version> (+<project address>)".
QString UserAgent();

// The one request the reader sends: HTTP/1.0 for the whole address (http:// in front when
// it names no scheme), the two Accept lines, Host, User-Agent, Accept-Encoding: gzip, and the
// validators when there are any.
QString FeedRequest(const QString &address, const Validators &validators = {});

// The status code of an answer's head ("HTTP/1.1 304 Not Modified" gives 304); nothing
// when the text does not start with a status line.
std::optional<int> StatusCode(const QString &head);

// The value of the first header line of that name (any letter case), trimmed; nothing when
// there is none. Only the header block is looked at, never the body.
std::optional<QString> HeaderValue(const QString &head, QStringView name);

// The ETag and Last-Modified of an answer, as they stand.
Validators ValidatorsOf(const QString &head);

// The Location of an answer whose header asks the client to go elsewhere (status 301, 302,
// 303, 307 or 308), as it stands; nothing for any other answer.
std::optional<QString> RedirectLocation(const QString &head);

// How many seconds the Retry-After line asks to wait, from now: delay seconds or an HTTP
// date, at most a day, 0 for a date already past; nothing without a readable one.
std::optional<qint64> RetryAfterSeconds(const QString &head, const QDateTime &now);
