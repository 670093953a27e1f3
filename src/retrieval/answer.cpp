// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/answer.h"

#include <QLocale>
#include <algorithm>

namespace {

constexpr qint64 LongestWait = qint64(24) * 60 * 60;

} // namespace

std::optional<AnswerStatus> ReadStatusLine(QByteArrayView line)
{
    // "HTTP/1.1 301 Moved Permanently"; servers end lines with CR LF, a few with LF alone.
    if (const qsizetype end = line.indexOf('\n'); end >= 0)
        line = line.first(end);
    line = line.trimmed();
    if (!line.startsWith("HTTP/"))
        return std::nullopt;
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return std::nullopt;
    const QByteArrayView rest = line.sliced(space + 1).trimmed();
    const QByteArrayView digits = rest.first(std::min<qsizetype>(3, rest.size()));
    bool ok = false;
    const int code = digits.toInt(&ok);
    if (!ok || digits.size() != 3 || code < 100 || (rest.size() > 3 && rest[3] != ' '))
        return std::nullopt;
    return AnswerStatus{code, QString::fromLatin1(rest.sliced(3).trimmed())};
}

std::optional<QByteArray> Answer::field(QByteArrayView name) const
{
    QByteArrayView rest(head);
    // The status line is no field.
    qsizetype end = rest.indexOf('\n');
    while (end >= 0) {
        rest = rest.sliced(end + 1);
        end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed().toByteArray();
    }
    return std::nullopt;
}

Validators Answer::validators() const
{
    return {field("ETag").value_or(QByteArray()), field("Last-Modified").value_or(QByteArray())};
}

std::optional<qint64> Answer::retryAfterSeconds(const QDateTime &now) const
{
    const std::optional<QByteArray> value = field("Retry-After");
    if (!value || value->isEmpty())
        return std::nullopt;
    if (std::all_of(value->cbegin(), value->cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        // A long run of digits is a wait far past the cap, not a number to overflow.
        if (value->size() > 9)
            return LongestWait;
        return std::min(value->toLongLong(), LongestWait);
    }
    const QDateTime when = ReadHttpDate(*value);
    if (!when.isValid())
        return std::nullopt;
    return std::clamp(now.secsTo(when), qint64(0), LongestWait);
}

QDateTime ReadHttpDate(QByteArrayView value)
{
    // "Sun, 06 Nov 1994 08:49:37 GMT" is the form servers send; the two older forms HTTP
    // still allows are read too. Qt's RFC 2822 reading takes no "GMT". The day's name is
    // dropped first: it says nothing the date does not, and a two-digit year would make it
    // disagree.
    const QLocale c = QLocale::c();
    const QString text = QString::fromLatin1(value).simplified();
    const QString date = text.mid(text.indexOf(u' ') + 1);
    QDateTime when = c.toDateTime(date, QStringLiteral("dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        when = c.toDateTime(date, QStringLiteral("MMM d HH:mm:ss yyyy"));
    if (!when.isValid()) {
        when = c.toDateTime(date, QStringLiteral("dd-MMM-yy HH:mm:ss 'GMT'"));
        if (when.isValid() && when.date().year() < 2000)
            when = when.addYears(100);
    }
    when.setTimeSpec(Qt::UTC);
    return when;
}

QString FailureHeadline(const QUrl &address, const AnswerStatus &status)
{
    QString host = address.host();
    if (address.port() >= 0)
        host += u':' + QString::number(address.port());
    QString path = address.path(QUrl::FullyEncoded);
    if (path.isEmpty())
        path = QStringLiteral("/");
    if (address.hasQuery())
        path += u'?' + address.query(QUrl::FullyEncoded);
    QString said = QString::number(status.code);
    if (!status.reason.isEmpty())
        said += u' ' + status.reason;
    return host + QStringLiteral(" answered ") + said + QStringLiteral(" for ") + path;
}
