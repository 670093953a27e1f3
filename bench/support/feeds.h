// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

// An RSS 2.0 document of ordinary news items: titles of about 60 characters, descriptions of
// descriptionLength (none when 0), a link each, every text different so nothing is shared
// between items.
QByteArray NewsFeed(int items, int descriptionLength = 300);

// A feed directory list: entries whose titles begin with "+" name feeds.
QByteArray DirectoryList(int entries);
