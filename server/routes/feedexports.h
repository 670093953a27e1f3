// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "routes/rsswriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QUrl>
#include <QXmlStreamWriter>
#include <string>

// The lists of every listed feed, written a feed at a time as the rows are read, so the rows
// of a large directory are never all in memory at once.

// OPML 2.0 (type "rss", text and title, xmlUrl, htmlUrl: the home page of the feed's host),
// as feed readers import a subscription list.
class OpmlWriter
{
public:
    explicit OpmlWriter(const ChannelSettings &channel);
    // site: SiteOf(feed.address), which both writers take.
    void add(const FeedRow &feed, const QString &site);
    std::string finish();

private:
    void flush();

    QByteArray pending;
    QBuffer buffer{&pending};
    QXmlStreamWriter xml{&buffer};
    std::string text;
};

// JSON: {"description", "feeds": [{"added", "address", "description", "site", "title"}],
// "title"}, "added" in ISO 8601 (UTC).
class FeedsJsonWriter
{
public:
    explicit FeedsJsonWriter(const ChannelSettings &channel);
    void add(const FeedRow &feed, const QString &site);
    std::string finish();

private:
    std::string text;
    std::string end;
    bool first = true;
};

// The home page of a feed's host ("https://host/"), or empty.
QString SiteOf(const QString &address);
QString SiteOf(const QUrl &address);
