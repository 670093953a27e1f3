// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// An address as the user typed it, read once into the parts a fetch needs. Spaces do not
// count: they leave the address before it is requested. "feed://host/path" is
// "http://host/path", "feed:https://..." and "feed:http://..." are the address after "feed:";
// an address without a scheme is an http one, and a host without a path asks for the site's
// home page ("/").
class FeedAddress
{
public:
    FeedAddress() = default;
    static FeedAddress read(const QString &typed);

    // The address as the address box shows it: as typed, spaces removed.
    const QString &text() const { return typed; }
    // Lower case; "http" when the address names none.
    const QString &scheme() const { return schemeName; }
    const QString &host() const { return hostName; }
    int port() const { return portNumber; }
    bool secure() const { return schemeName == u"https"; }
    // Only http and https are fetched.
    bool fetchable() const { return secure() || schemeName == u"http"; }
    // Whether a host was given at all; an address without one is completed, not fetched.
    bool hasHost() const { return !hostName.isEmpty(); }
    // What the request line asks an origin server for: the path and query as typed, "/"
    // when there is none.
    const QString &target() const { return originTarget; }
    // The whole address, scheme in front: what a proxy is asked for.
    const QString &absolute() const { return absoluteForm; }
    // The Host line's value: "host", "host:8080" or "[::1]:8080", the port only when it is
    // not the scheme's own.
    QString hostField() const;
    // As a URL, to resolve a move against and to name the address in words.
    QUrl url() const { return QUrl(absoluteForm); }

    bool operator==(const FeedAddress &other) const { return absoluteForm == other.absoluteForm; }

private:
    QString typed;
    QString schemeName;
    QString hostName;
    int portNumber = 0;
    QString originTarget;
    QString absoluteForm;
};
