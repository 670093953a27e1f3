// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "routes/rsswriter.h"

#include <QList>
#include <string>

// Every listed feed as OPML 2.0 (type "rss", text and title, xmlUrl, htmlUrl: the home page
// of the feed's host), as feed readers import a subscription list.
std::string WriteOpml(const ChannelSettings &channel, const QList<FeedRow> &feeds);

// Every listed feed as JSON: {"title", "description", "feeds": [{"title", "description",
// "address", "site", "added"}]}, "added" in ISO 8601 (UTC).
std::string WriteFeedsJson(const ChannelSettings &channel, const QList<FeedRow> &feeds);

// The home page of a feed's host ("https://host/"), or empty.
QString SiteOf(const QString &address);
