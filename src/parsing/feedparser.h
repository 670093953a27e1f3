// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "parsing/textformat.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A value of an item as it stands in the answer, decoded only when it is shown: the parse
// reads hundreds of items, the user one at a time. It shares the answer's text, no copy.
struct FeedText
{
    QString answer;
    qsizetype tagStart = -1; // the opening tag, -1 when the item has no such value
    qsizetype tagLength = 0;
    qsizetype start = 0; // the value between the tags
    qsizetype length = 0;
    // How the text is read when the tag has no say.
    TextFormat stated = TextFormat::Unstated;
    // Atom says it in the tag: a type attribute, text when there is none.
    bool typed = false;

    bool present() const { return tagStart >= 0; }
    QString text() const;
    TextFormat format() const;
    // An attribute of the opening tag, decoded; empty when it has none.
    QString attribute(QStringView name) const;
};

// A podcast episode's file.
struct Enclosure
{
    QString url;
    QString type;
    qint64 length = -1; // bytes; -1 when not given
};

// One item of a feed as the reader keeps it.
struct FeedItem
{
    QString title; // empty when the item has none
    QString link;
    QString id; // guid or Atom id, empty when none
    TextFormat titleFormat = TextFormat::Unstated;
    FeedText body;      // the fuller of the item's two descriptions, as the feed wrote it
    FeedText date;      // pubDate or dc:date, Atom published or updated
    FeedText enclosure; // the enclosure tag, Atom's link rel="enclosure"
    FeedText summary;   // the description, or the content where there is none
    bool linked = false; // the item has a link tag, empty or not

    // The summary followed by two line breaks and the link, or by a note of none.
    QString description() const;

    // The item's date; invalid when it has none that can be read.
    QDateTime published() const;
    // The item's enclosure; nothing when it has none with an address.
    std::optional<Enclosure> file() const;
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
    // Where the channel of the last header with a title was fetched from, when that was given.
    QString channelAddress;
    // The items of the channel's last fetch, in order: what each is known by (its guid or
    // Atom id, else its link, else its title), and its title.
    QStringList seenKeys;
    QStringList seenTitles;
};

// How many items a parse reads unless told otherwise: the list shows that many.
constexpr int ListedItems = 500;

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
        QString text;         // mark and title, the title as the feed wrote it
        qsizetype item = 0;   // the index in items of the item this entry shows
        bool changed = false; // new since the last fetch of the channel, or retitled
    };

    Shape shape = Shape::NoFeed;
    // Each only when the header holds it; the title upper-cased.
    std::optional<QString> channelTitle;
    // The title as the feed wrote it, when it has one.
    std::optional<QString> writtenTitle;
    std::optional<QString> channelDescription;
    std::optional<QString> channelLink;
    // RSS ttl: how many minutes the channel asks to be left before it is fetched again.
    std::optional<int> ttlMinutes;
    // Whether the channel's header holds a title, read or not: a header without an item
    // after it is not read.
    bool channelTitled = false;
    // Channel only: the items in their order, at most the parse's bound, and an entry for each.
    QList<FeedItem> items;
    QList<Entry> entries;
    // The items past the bound, not read.
    qsizetype itemsLeftOut = 0;
    // The text that is no item: the whole answer (cut) when it is no feed, else what follows
    // the last item. Nothing when the text shown before is to stay.
    std::optional<QString> otherText;
    // An item is new since the last fetch of the channel, or has another title.
    bool titlesChanged = false;
    // New items and the channel is the same: the new-item alert.
    bool alert = false;
    // What the next parse starts from.
    ParseMemory memory;
};

Q_DECLARE_TYPEINFO(FeedText, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(FeedItem, Q_RELOCATABLE_TYPE);

// Reads a joined response. earlier is what the parses before this one left. A channel is
// known by address, where the caller gives one (the address it was fetched from), else by its
// upper-cased title. At most mostItems items are read (the window lists 500; a followed feed
// keeps more); the rest are counted.
FeedParse ParseFeed(const QString &joined, const ParseMemory &earlier, QStringView address = {},
                    int mostItems = ListedItems);

// An answer's text as the parser reads it: every line break dropped, as the feed's lines
// were joined, but for one inside a tag, which separates the tag's name and attributes and
// becomes a space.
QString JoinLines(QString text);
