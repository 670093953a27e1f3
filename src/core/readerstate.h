// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <array>

// Tables hold slots 0 to 1000; slot 0 is never written, so it reads as empty.
inline constexpr int TableSlots = 1001;
inline constexpr int LastSlot = TableSlots - 1;
using TextTable = std::array<QString, TableSlots>;

// The reader's one global record. Handlers read and write the fields directly.
struct ReaderState
{
    TextTable ItemLinks;
    TextTable ItemDescriptions;
    TextTable ItemTitles;
    qint16 PollTicks = 0;
    QString FeedBuffer;
    QString ChannelAddress;
    QString ChannelTitle;
    QString ChannelDescription;
    TextTable PreviousTitles;
    bool NewItemsFound = false;
    bool ChannelChanged = false;
    double ChunkCount = 0; // always a whole number
    qint16 ItemCount = 0;
    TextTable ChunkStore;
};

namespace Module1 {
// The record the program runs on; tests build their own.
ReaderState &State();
} // namespace Module1
