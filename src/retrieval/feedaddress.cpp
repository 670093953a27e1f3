// SPDX-License-Identifier: GPL-3.0-or-later
#include "retrieval/feedaddress.h"

#include <QRegularExpression>

namespace {

constexpr int HttpPort = 80;
constexpr int HttpsPort = 443;

// The length of "scheme://" at the start of the address; 0 when it names no scheme. Without
// "//" a colon is a port ("host:8080/feed"), not a scheme.
qsizetype schemeLength(const QString &address)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QRegularExpressionMatch match = scheme.match(address);
    return match.hasMatch() ? match.capturedLength() : 0;
}

QString withoutSpaces(const QString &address)
{
    QString text = address;
    text.remove(u' ');
    return text;
}

} // namespace

QString PlainAddress(const QString &address)
{
    if (!address.startsWith(u"feed:", Qt::CaseInsensitive))
        return address;
    QString rest = address.mid(5);
    if (rest.startsWith(u"//"))
        return QStringLiteral("http:") + rest;
    if (rest.startsWith(u"http://", Qt::CaseInsensitive) ||
        rest.startsWith(u"https://", Qt::CaseInsensitive))
        return rest;
    return address;
}

QString RequestAddress(const QString &address)
{
    const QString plain = PlainAddress(address);
    return schemeLength(plain) > 0 ? plain : QStringLiteral("http://") + plain;
}

bool HasPath(const QString &address)
{
    const QString plain = PlainAddress(address);
    return plain.indexOf(u'/', schemeLength(plain)) >= 0;
}

QUrl AbsoluteUrl(const QString &address)
{
    const QString text = withoutSpaces(PlainAddress(address));
    return QUrl(schemeLength(text) > 0 ? text : QStringLiteral("http://") + text);
}

FeedEndpoint EndpointOf(const QString &address)
{
    const QString text = withoutSpaces(PlainAddress(address));
    const qsizetype skip = schemeLength(text);
    FeedEndpoint end;
    end.scheme = skip > 0 ? text.first(skip - 3).toLower() : QStringLiteral("http");
    end.secure = end.scheme == u"https";
    end.supported = end.secure || end.scheme == u"http";
    const int defaultPort = end.secure ? HttpsPort : HttpPort;

    const QUrl url = AbsoluteUrl(text);
    if (url.isValid() && !url.host().isEmpty()) {
        end.host = url.host();
        end.port = url.port(defaultPort);
        return end;
    }
    // Not a URL: the text up to the path goes to the resolver, which says it is no host.
    const qsizetype slash = text.indexOf(u'/', skip);
    end.host = text.mid(skip, slash < 0 ? -1 : slash - skip);
    end.port = defaultPort;
    return end;
}
