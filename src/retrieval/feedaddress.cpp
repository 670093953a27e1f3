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

// A browser's subscribe link stands for the address after its "feed:".
QString plainAddress(const QString &address)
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

} // namespace

FeedAddress FeedAddress::read(const QString &typedText)
{
    FeedAddress address;
    address.typed = typedText;
    address.typed.remove(u' ');

    QString plain = plainAddress(address.typed);
    // A fragment names a place in the document; it is never sent.
    if (const qsizetype hash = plain.indexOf(u'#'); hash >= 0)
        plain.truncate(hash);
    const qsizetype skip = schemeLength(plain);
    address.schemeName = skip > 0 ? plain.first(skip - 3).toLower() : QStringLiteral("http");
    const int defaultPort = address.secure() ? HttpsPort : HttpPort;

    const qsizetype slash = plain.indexOf(u'/', skip);
    address.originTarget = slash < 0 ? QStringLiteral("/") : plain.mid(slash);
    const QString authority = plain.mid(skip, slash < 0 ? -1 : slash - skip);
    address.absoluteForm =
        address.schemeName + QStringLiteral("://") + authority + address.originTarget;

    const QUrl url(address.absoluteForm);
    if (url.isValid() && !url.host().isEmpty()) {
        address.hostName = url.host();
        address.portNumber = url.port(defaultPort);
    } else {
        // Not a URL: the text goes to the resolver as it is, which says it is no host.
        address.hostName = authority;
        address.portNumber = defaultPort;
    }
    return address;
}

QString FeedAddress::hostField() const
{
    const QUrl asUrl = url();
    QString host =
        asUrl.isValid() && !asUrl.host().isEmpty() ? asUrl.host(QUrl::FullyEncoded) : hostName;
    if (host.contains(u':'))
        host = u'[' + host + u']';
    if (portNumber != (secure() ? HttpsPort : HttpPort))
        host += u':' + QString::number(portNumber);
    return host;
}
