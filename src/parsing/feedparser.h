// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/readerstate.h"

#include <QList>
#include <QString>
#include <optional>

// What one parse asks the window to show. The list is always cleared first, and Label1's
// caption always written; the parse only ever shows controls, it never hides one.
struct FeedParse
{
    enum class Icon
    {
        Unchanged,
        Normal,
        Alert, // also stops polling and beeps once
    };

    struct Entry
    {
        QString text;         // mark and title
        int slot = 0;         // the item slot this entry shows
        bool changed = false; // marked as a changed title
    };

    QList<Entry> entries;
    QString label1Caption;
    bool showLabel1 = false;
    std::optional<QString> channelLink; // goes to Text2, and "visit" is shown
    bool showList1 = false;
    std::optional<QString> text4;
    bool showText4 = false;
    Icon icon = Icon::Unchanged;
};

// Reads the joined response into the item tables, the kept titles and the channel fields of
// state, and tells the window what to show. address is the feed address as it stands now;
// showOtherText says whether an answer that is no feed is shown (Command4 enabled).
// Leaves FeedBuffer and ChunkCount alone: the caller owns the capture.
FeedParse ParseFeed(const QString &joined, ReaderState &state, const QString &address,
                    bool showOtherText);
