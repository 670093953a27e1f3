// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/request.h"

#include "retrieval/feedaddress.h"

#include <QStringList>
#include <QUrl>

namespace {

constexpr qint64 LongestWait = qint64(24) * 60 * 60;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The lines of the header block, without their breaks; servers end them with CR LF, a few
// with LF alone.
QStringList headLines(const QString &head)
{
    QStringList lines = QString(head).remove(u'\r').split(u'\n');
    const qsizetype blank = lines.indexOf(QString());
    if (blank >= 0)
        lines.resize(blank);
    return lines;
}

// "host", "host:8080" or "[::1]:8080": the port only when it is not the scheme's default.
QString hostLine(const QString &address)
{
    const FeedEndpoint end = EndpointOf(address);
    const QUrl url = AbsoluteUrl(address);
    QString host = url.isValid() && !url.host().isEmpty() ? url.host(QUrl::FullyEncoded)
                                                          : end.host;
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int defaultPort = end.secure ? 443 : 80;
    if (end.port != defaultPort)
        host += u':' + QString::number(end.port);
    return host;
}

} // namespace

QString UserAgent()
{
    return QStringLiteral("Wirelark/") + QStringLiteral(WIRELARK_VERSION) + QStringLiteral(" (+") +
           QLatin1String(ProjectAddress) + u')';
}

QString FeedRequest(const QString &address, const Validators &validators)
{
    // The address goes out as typed, only made absolute: servers refuse a request line
    // without a scheme.
    QString request = QStringLiteral("GET ") + RequestAddress(address) +
                      QStringLiteral(" HTTP/1.0\r\nAccept: */*\r\nAccept: text/html\r\n") +
                      QStringLiteral("Host: ") + hostLine(address) + QStringLiteral("\r\n") +
                      QStringLiteral("User-Agent: ") + UserAgent() + QStringLiteral("\r\n") +
                      QStringLiteral("Accept-Encoding: gzip\r\n");
    if (!validators.etag.isEmpty())
        request += QStringLiteral("If-None-Match: ") + validators.etag + QStringLiteral("\r\n");
    if (!validators.lastModified.isEmpty())
        request += QStringLiteral("If-Modified-Since: ") + validators.lastModified +
                   QStringLiteral("\r\n");
    return request + QStringLiteral("\r\n");
}

std::optional<int> StatusCode(const QString &head)
{
    const QStringList lines = headLines(head);
    // No answer at all: a parse with nothing captured, or a feed read from a file.
    if (lines.isEmpty())
        return std::nullopt;
    // "HTTP/1.1 301 Moved Permanently"
    const QStringList status = lines.constFirst().split(u' ', Qt::SkipEmptyParts);
    if (status.size() < 2 || !status.at(0).startsWith(u"HTTP/", Qt::CaseInsensitive) ||
        status.at(1).size() != 3)
        return std::nullopt;
    bool ok = false;
    const int code = status.at(1).toInt(&ok);
    return ok && code >= 100 ? std::optional<int>(code) : std::nullopt;
}

std::optional<QString> HeaderValue(const QString &head, QStringView name)
{
    if (!StatusCode(head))
        return std::nullopt;
    const QStringList lines = headLines(head);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 &&
            QStringView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return std::nullopt;
}

Validators ValidatorsOf(const QString &head)
{
    return {HeaderValue(head, u"ETag").value_or(QString()),
            HeaderValue(head, u"Last-Modified").value_or(QString())};
}

std::optional<QString> RedirectLocation(const QString &head)
{
    const std::optional<int> status = StatusCode(head);
    if (!status || !isRedirectStatus(*status))
        return std::nullopt;
    std::optional<QString> location = HeaderValue(head, u"Location");
    if (!location || location->isEmpty())
        return std::nullopt;
    return location;
}

std::optional<qint64> RetryAfterSeconds(const QString &head, const QDateTime &now)
{
    const std::optional<QString> value = HeaderValue(head, u"Retry-After");
    if (!value || value->isEmpty())
        return std::nullopt;
    bool digits = true;
    for (const QChar c : *value)
        digits = digits && c >= u'0' && c <= u'9';
    if (digits) {
        // A long run of digits is a wait far past the cap, not a number to overflow.
        if (value->size() > 9)
            return LongestWait;
        return std::min(value->toLongLong(), LongestWait);
    }
    // "Sun, 06 Nov 1994 08:49:37 GMT" is the form servers send; the two older forms HTTP
    // still allows are read too. The day's name is dropped first: it says nothing the date
    // does not, and a two-digit year would make it disagree.
    const QLocale c = QLocale::c();
    const QString text = value->simplified();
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
    if (!when.isValid())
        return std::nullopt;
    return std::clamp(now.secsTo(when), qint64(0), LongestWait);
}
