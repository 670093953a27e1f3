// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/request.h"

#include <QStringList>

namespace {

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

QString FeedRequest(const QString &address)
{
    return QStringLiteral("GET ") + address +
           QStringLiteral(" HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n\r\n");
}

std::optional<QString> RedirectLocation(const QString &head)
{
    // Servers end header lines with CR LF, a few with LF alone.
    const QStringList lines = QString(head).remove(u'\r').split(u'\n');
    // "HTTP/1.1 301 Moved Permanently"
    const QStringList status = lines.constFirst().split(u' ', Qt::SkipEmptyParts);
    if (status.size() < 2 || !status.at(0).startsWith(u"HTTP/", Qt::CaseInsensitive) ||
        status.at(1).size() != 3 || !isRedirectStatus(status.at(1).toInt()))
        return std::nullopt;
    for (qsizetype i = 1; i < lines.size() && !lines.at(i).isEmpty(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && QStringView(line).first(colon).trimmed().compare(
                             u"Location", Qt::CaseInsensitive) == 0) {
            const QString location = line.mid(colon + 1).trimmed();
            if (!location.isEmpty())
                return location;
        }
    }
    return std::nullopt;
}
