// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// An RSS 2.0 document of ordinary news items: titles of about 60 characters, descriptions of
// descriptionLength (none when 0), a link each, every text different so nothing is shared
// between items.
QByteArray NewsFeed(int items, int descriptionLength = 300);

// One of many followed feeds as a news site serves it: a channel of its own (feed numbers
// its title and links), the stories newest down to newest - items + 1, each with a guid, a
// date an hour before the next and a description of about 300 characters.
QByteArray SiteFeed(int feed, int newest, int items);

// A feed directory list: entries whose titles begin with "+" name feeds.
QByteArray DirectoryList(int entries);
