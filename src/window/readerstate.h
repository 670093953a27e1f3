// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "parsing/feedparser.h"

#include <QList>
#include <QString>
#include <array>

// The capture holds slots 0 to 1000; slot 0 is never written, so it reads as empty.
inline constexpr int TableSlots = 1001;
inline constexpr int LastSlot = TableSlots - 1;
using TextTable = std::array<QString, TableSlots>;

// The reader's one global record. Handlers read and write the fields directly.
struct ReaderState
{
    // The items of the last parse that read a channel; each list entry shows one of them.
    QList<FeedItem> items;
    // What the next parse compares with.
    ParseMemory kept;
    int PollTicks = 0;
    QString FeedBuffer;
    QString ChannelAddress;
    QString ChannelDescription;
    double ChunkCount = 0; // always a whole number
    TextTable ChunkStore;
};

namespace Module1 {
// The record the program runs on; tests build their own.
ReaderState &State();
} // namespace Module1
