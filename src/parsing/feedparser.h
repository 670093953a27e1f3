// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One item of a feed as the reader keeps it.
struct FeedItem
{
    QString title;       // empty when the item has none
    QString description; // followed by two line breaks and the link, or by a note of none
    QString link;
};

// What a parse needs from the parses before it, to mark changed titles.
struct ParseMemory
{
    // Upper-cased: titles differing only in case name the same channel. Empty before the
    // first header with a title.
    QString channelTitle;
    // Whether the last header with a title named another channel; a header without one
    // leaves it as it was.
    bool channelChanged = false;
    // The titles last seen, by their number among the titled items (the first at 0). A
    // shorter parse leaves the later ones as they were.
    QStringList titles;
};

// What one parse found, in the feed's terms; the window decides which control shows what.
struct FeedParse
{
    enum class Shape
    {
        NoFeed,    // no RSS, RDF or Atom: nothing is read
        NoChannel, // a feed whose channel or feed element never ends: nothing is read
        Channel,   // the header and the items were read
    };

    struct Entry
    {
        QString text;         // mark and title
        qsizetype item = 0;   // the index in items of the item this entry shows
        bool changed = false; // marked as a changed title
    };

    Shape shape = Shape::NoFeed;
    // Each only when the header holds it; the title upper-cased.
    std::optional<QString> channelTitle;
    std::optional<QString> channelDescription;
    std::optional<QString> channelLink;
    // Channel only: the items in their order, at most 500, and an entry for each titled one.
    QList<FeedItem> items;
    QList<Entry> entries;
    // The text that is no item: the whole answer (cut) when it is no feed, else what follows
    // the last item. Nothing when the text shown before is to stay.
    std::optional<QString> otherText;
    // A title differs from the one kept at its number.
    bool titlesChanged = false;
    // Titles changed and the channel is the same: the new-item alert.
    bool alert = false;
    // What the next parse starts from.
    ParseMemory memory;
};

// Reads a joined response. earlier is what the parses before this one left.
FeedParse ParseFeed(const QString &joined, const ParseMemory &earlier);
