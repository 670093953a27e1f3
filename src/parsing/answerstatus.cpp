// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/answerstatus.h"

// Takes an HTTP answer apart as text: the status comes from its first line, the body offset from
// its first blank line, and the address and status together make a readable failure line.
std::optional<AnswerStatus> StatusOf(QStringView answer)
{
    const qsizetype lineEnd = answer.indexOf(u'\n');
    const QStringView line = (lineEnd < 0 ? answer : answer.first(lineEnd)).trimmed();
    if (!line.startsWith(u"HTTP/"))
        return std::nullopt;
    const qsizetype space = line.indexOf(u' ');
    if (space < 0)
        return std::nullopt;
    const QStringView rest = line.sliced(space + 1).trimmed();
    const QStringView digits = rest.first(std::min<qsizetype>(3, rest.size()));
    bool ok = false;
    const int code = digits.toInt(&ok);
    // "HTTP/1.1 2000 OK" fails on its fourth digit, and "+20", which toInt reads as 20, on the
    // lower bound.
    if (!ok || digits.size() != 3 || code < 100 || (rest.size() > 3 && rest[3] != u' '))
        return std::nullopt;
    // At least three characters are certain here, so the slice stays in range; "HTTP/1.1 200"
    // gives an empty reason.
    return AnswerStatus{code, rest.sliced(3).trimmed().toString()};
}

qsizetype BodyStart(QStringView answer)
{
    const qsizetype crlf = answer.indexOf(u"\r\n\r\n");
    const qsizetype lf = answer.indexOf(u"\n\n");
    // The earlier blank line wins, so one inside the body is not taken for the header's end.
    if (crlf >= 0 && (lf < 0 || crlf < lf))
        return crlf + 4;
    if (lf >= 0)
        return lf + 2;
    return answer.size();
}

QString FailureHeadline(const QUrl &address, const AnswerStatus &status)
{
    QString host = address.host();
    // port() is -1 when the address names none.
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
