// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store.h"

#include <QList>
#include <QString>
#include <string>
#include <string_view>

struct ChannelSettings
{
    QString title;
    QString description;
    QString link; // empty: the directory's own address
};

// The reader shows at most 500 items; the first is the feed of new arrivals.
constexpr int MaxListedFeeds = 499;
constexpr int NewestCount = 50;

// Where the directory's own address ("http://host") goes in a written document. It is an
// entity reference no text of a feed can produce (their & are written as &amp;), so the
// document is written once and the address put in per host.
constexpr std::string_view OriginMark = "&origin;";

// The two RSS documents, written with QXmlStreamWriter.
std::string WriteFeedList(const ChannelSettings &channel, const QList<FeedRow> &shown);
std::string WriteNewFeeds(const ChannelSettings &channel, const QList<FeedRow> &newest);
