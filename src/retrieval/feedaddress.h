// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Where an address is fetched from: the scheme decides TLS and the default port.
struct FeedEndpoint
{
    QString scheme; // lower case; "http" when the address names none
    QString host;
    int port = 80;
    bool secure = false;
    // Only http and https are fetched.
    bool supported = true;
};

// The address a browser's subscribe link stands for: "feed://host/path" is
// "http://host/path", "feed:https://..." and "feed:http://..." are the address after
// "feed:". Any other address is returned as it stands.
QString PlainAddress(const QString &address);

// The address as it goes into the request line: as typed, feed forms read, with "http://"
// in front when it names no scheme.
QString RequestAddress(const QString &address);

// Whether the address has a "/" after its host, that is, a path to ask for. An address
// without one is completed with "/feed.xml" instead of being fetched.
bool HasPath(const QString &address);

// The scheme, host and port of an address as a URL, in any letter case of the scheme. An
// address without a scheme is an http one. Spaces do not count: they leave the address
// before it is requested.
FeedEndpoint EndpointOf(const QString &address);

// The address as an absolute URL (http when it names no scheme), for resolving a redirect
// against it.
QUrl AbsoluteUrl(const QString &address);
