// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "routes/rsswriter.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <string>
#include <string_view>
#include <vector>

// The directory as a web page: the listed feeds (all the list shows, or those a search
// found), a search form and a form to suggest a feed. Written by hand: Qt Core has no HTML
// writer, and each value is escaped here for the place it stands in.

// How many feeds a page shows.
constexpr int PageFeeds = MaxListedFeeds;
constexpr int SearchFeeds = 100;

struct PageContent
{
    QString query;        // as typed; empty: the whole list
    QList<FeedRow> feeds; // in the order shown
    bool more = false;    // more feeds than those shown
};

std::string WritePage(const ChannelSettings &channel, const PageContent &content);
// The same page in three parts, so a search puts together entries written beforehand: all
// before the first entry, one entry, and all after the last.
std::string WritePageTop(const ChannelSettings &channel, const QString &query, qsizetype count,
                         bool more);
std::string WriteFeedEntry(const FeedRow &feed);
// The markup every entry repeats.
std::vector<std::string> FeedEntryFragments();
std::string WritePageBottom(qsizetype count);

// The answer to the suggestion form, on a page of its own.
std::string WriteSuggestionAnswer(const ChannelSettings &channel, bool stored,
                                  const QString &message);

// Text as HTML element text or as a double-quoted attribute value.
QString HtmlEscaped(const QString &text);
// The address as an href when its scheme is http, https or feed; empty otherwise.
QString LinkTarget(const QString &address);
// The same for an address read with QUrl::StrictMode.
QString LinkTarget(const QUrl &address);

// The one stylesheet, served as /style.css.
extern const std::string_view StyleSheet;
