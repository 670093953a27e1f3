// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "retrieval/feedaddress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>

// The status line of an HTTP answer ("HTTP/1.1 404 Not Found").
struct AnswerStatus
{
    int code = 0;
    QString reason;

    bool success() const { return code >= 200 && code < 300; }
};

// The status of an answer's first line; nothing when it is no status line. The only reader
// of status lines.
std::optional<AnswerStatus> ReadStatusLine(QByteArrayView line);

// What the last full answer for an address said about its version, sent back so that the
// server can answer 304 when nothing changed. Either may be empty.
struct Validators
{
    QByteArray etag;
    QByteArray lastModified;
    bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
};

// One answer, whole: the head as it came, the body as the server meant it (chunks joined,
// compression undone).
struct Answer
{
    AnswerStatus status;
    // The status line and the header lines, up to and with the empty line that ends them.
    QByteArray head;
    QByteArray body;
    // The address that gave this answer, after any moves.
    FeedAddress address;
    // A 304 to the validators sent: this is the last full answer for the address, again.
    bool notModified = false;
    // The body did not come whole: the connection ended early, or its compression broke off.
    bool cutShort = false;
    // The body went on past the most the reader holds (as sent or inflated); it holds that
    // much of it, and the connection was ended.
    bool cutAtLimit = false;

    // The value of the first header line of that name (any letter case), trimmed.
    std::optional<QByteArray> field(QByteArrayView name) const;
    Validators validators() const;
    // How many seconds the Retry-After line asks to wait, from now: delay seconds or an HTTP
    // date, at most a day, 0 for a date already past; nothing without a readable one.
    std::optional<qint64> retryAfterSeconds(const QDateTime &now) const;
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT", or either older form HTTP still allows), in
// UTC; invalid when the value is none.
QDateTime ReadHttpDate(QByteArrayView value);

// Why a fetch gave no answer.
struct FetchFailure
{
    enum class Kind
    {
        Unreachable,  // no such host, or the network would not carry the connection
        Refused,      // nothing listens there
        TimedOut,     // no connection, or no answer, in its time
        Tls,          // the handshake failed or the certificate is not trusted
        Proxy,        // the proxy would not carry the request
        CutShort,     // the connection ended before a whole answer head came
        HeadTooLarge, // the answer's head never ended within its bound
        TooManyMoves, // more moves in a row than are followed, or a move back
        Unsupported,  // an address of another scheme than http or https
    };
    Kind kind = Kind::Unreachable;
    // One line in words: "Cannot reach example.org: connection refused".
    QString headline;
    // The text of the page that came with the failure, when one did.
    QString page;
};

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(FetchFailure)

// One line that says what happened, in words: "example.org answered 404 Not Found for
// /feed.xml".
QString FailureHeadline(const QUrl &address, const AnswerStatus &status);
