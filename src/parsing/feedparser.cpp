#include "parsing/feedparser.h"

#include "core/textops.h"
#include "parsing/getbetween.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

constexpr qsizetype ChannelTagSkip = 9;
constexpr qsizetype KeptAfterChannel = 100000;
constexpr int ItemPasses = 500;
constexpr qsizetype ClosingItemLength = 7; // "</ITEM>"
constexpr qsizetype KeptAfterItem = 5000;
// The description box shows its text as one line (the capture drops every line break), and
// laying out megabytes of one line stops the window for minutes. No feed path gives it more
// than the channel cut; an answer that is no feed is cut to the same length.
constexpr qsizetype ShownOfOtherText = KeptAfterChannel;

constexpr QChar TagStart = u'<'; // a QChar, so the search is the character search
constexpr QStringView CrLf = u"\r\n";
constexpr QStringView ChangedMark = u"\u00BB\u00BB";
constexpr QStringView SameMark = u"...";
constexpr QStringView NoLink = u"( no link )";

// The parts put together in one allocation: most values of a parse are formed this way, and a
// large feed forms thousands of them.
QString joinParts(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (QStringView part : parts)
        size += part.size();
    QString text(size, Qt::Uninitialized);
    QChar *to = text.data();
    for (QStringView part : parts) {
        std::copy(part.begin(), part.end(), to);
        to += part.size();
    }
    return text;
}

// Every tag the parser looks for begins with "<", so a search only has to try the places of
// "<", found by a fast character search, and compares the tag there as UpperText would
// upper-case the text. No upper-cased copy of the response is made: a 20 MB answer is gone
// through once, and a large feed costs little more than finding its "<" characters.
qsizetype findTag(QStringView text, QStringView upperTag)
{
    for (qsizetype p = text.indexOf(TagStart); p >= 0; p = text.indexOf(TagStart, p + 1)) {
        if (StartsWithUpper(text.sliced(p), upperTag))
            return p;
    }
    return -1;
}

enum ValueTag
{
    TitleOpen,
    TitleClose,
    DescriptionOpen,
    DescriptionClose,
    LinkOpen,
    LinkClose,
    ValueTagCount
};

constexpr QStringView ValueTagText[ValueTagCount] = {
    u"<TITLE>", u"</TITLE>", u"<DESCRIPTION>", u"</DESCRIPTION>", u"<LINK>", u"</LINK>",
};

constexpr QStringView ItemEndTag = u"</ITEM>";
constexpr int ItemEnd = ValueTagCount;

// Which tag a "<" at the start of rest can only be, told by the characters after it; -1 for
// none of the tags a header or an item is scanned for.
int candidateTag(QStringView rest)
{
    if (rest.size() < 3)
        return -1;
    switch (UpperUnit(rest[1].unicode())) {
    case u'T':
        return TitleOpen;
    case u'D':
        return DescriptionOpen;
    case u'L':
        return LinkOpen;
    case u'/':
        switch (UpperUnit(rest[2].unicode())) {
        case u'T':
            return TitleClose;
        case u'D':
            return DescriptionClose;
        case u'L':
            return LinkClose;
        case u'I':
            return ItemEnd;
        }
    }
    return -1;
}

// The first place of each value tag in one header or item text, found in a single pass.
struct ValueTags
{
    std::array<qsizetype, ValueTagCount> at; // 0-based, -1 when absent

    // Scans text from its start. With stopAtItemEnd, the scan ends at the first "</ITEM>",
    // whose position is returned (-1 when there is none), and the tags found lie before it.
    qsizetype scan(QStringView text, bool stopAtItemEnd)
    {
        at.fill(-1);
        int missing = ValueTagCount;
        for (qsizetype p = text.indexOf(TagStart); p >= 0; p = text.indexOf(TagStart, p + 1)) {
            const QStringView rest = text.sliced(p);
            const int tag = candidateTag(rest);
            if (tag == ItemEnd) {
                if (stopAtItemEnd && StartsWithUpper(rest, ItemEndTag))
                    return p;
            } else if (tag >= 0 && at[tag] < 0 && StartsWithUpper(rest, ValueTagText[tag])) {
                at[tag] = p;
                if (--missing == 0 && !stopAtItemEnd)
                    break;
            }
        }
        return -1;
    }

    bool has(ValueTag tag) const { return at[tag] >= 0; }

    // GetBetween for the pair that begins with the opening tag, before and after decoding.
    QStringView raw(QStringView text, ValueTag open) const
    {
        return RawBetween(text, at[open] + 1, ValueTagText[open].size(), at[open + 1] + 1);
    }
    QString value(QStringView text, ValueTag open) const
    {
        QString value;
        AppendDecoded(value, raw(text, open));
        return value;
    }
};

void readHeader(QStringView header, ReaderState &state, const QString &address, FeedParse &result)
{
    ValueTags tags;
    tags.scan(header, false);
    if (tags.has(TitleClose)) {
        const QString title = UpperText(tags.value(header, TitleOpen));
        result.showLabel1 = true;
        result.label1Caption = title;
        result.label1Caption.append(CrLf);
        // Titles differing only in case name the same channel.
        state.ChannelChanged = state.ChannelTitle.isEmpty() || title != state.ChannelTitle;
        state.ChannelTitle = title;
        state.ChannelAddress = address;
    }
    if (tags.has(DescriptionClose))
        state.ChannelDescription = tags.value(header, DescriptionOpen);
    if (tags.has(LinkClose))
        result.channelLink = tags.value(header, LinkOpen);
}

void readItem(QStringView item, const ValueTags &tags, int slot, ReaderState &state,
              FeedParse &result)
{
    if (tags.has(TitleClose)) {
        ++state.ItemCount;
        const QString title = tags.value(item, TitleOpen);
        state.ItemTitles[slot] = title;
        // Titles are compared by their number among the titled items, not by slot.
        QString &previous = state.PreviousTitles[state.ItemCount];
        if (state.ChannelChanged)
            previous.clear();
        const bool changed = !previous.isEmpty() && previous != title;
        if (changed)
            state.NewItemsFound = true;
        previous = title;
        result.entries.append(
            {joinParts({changed ? ChangedMark : SameMark, title}), slot, changed});
        result.showList1 = true;
        result.showText4 = true;
    }

    // Only a description with an entity in it needs a text of its own before joining.
    QStringView description;
    QString decoded;
    if (tags.has(DescriptionClose)) {
        description = tags.raw(item, DescriptionOpen);
        if (description.contains(QChar(u'&'))) {
            AppendDecoded(decoded, description);
            description = decoded;
        }
    }
    if (tags.has(LinkClose)) {
        const QString link = tags.value(item, LinkOpen);
        state.ItemDescriptions[slot] = joinParts({description, CrLf, CrLf, link});
        state.ItemLinks[slot] = link;
    } else {
        state.ItemDescriptions[slot] = joinParts({description, CrLf, NoLink});
    }
}

// Every pass runs, so slots 1 to 500 are always emptied. Each item is looked for within the
// 5000 characters that follow the previous item's closing tag, taken from the kept text
// itself: an ordinary feed's items do not have to fit into one window together.
void readItems(QStringView kept, ReaderState &state, FeedParse &result)
{
    state.ItemCount = 0;
    qsizetype windowStart = 0;
    qsizetype windowLength = kept.size();
    ValueTags tags;
    for (int d = 1; d <= ItemPasses; ++d) {
        state.ItemTitles[d].clear();
        state.ItemDescriptions[d].clear();
        state.ItemLinks[d].clear();

        const QStringView window = kept.mid(windowStart, windowLength);
        const qsizetype e = tags.scan(window, true);
        if (e < 0) {
            // The first pass that finds nothing shows what it searched; every later pass
            // searches nothing and shows that instead.
            result.text4 = window.toString();
            windowLength = 0;
            continue;
        }
        // The item runs through its closing tag and the one character after it.
        readItem(window.first(std::min(e + ClosingItemLength + 1, window.size())), tags, d, state,
                 result);
        windowStart += e + ClosingItemLength;
        windowLength = KeptAfterItem;
    }
}

} // namespace

FeedParse ParseFeed(const QString &joined, ReaderState &state, const QString &address,
                    bool showOtherText)
{
    FeedParse result;
    state.NewItemsFound = false;

    // Recognition and the channel tag in one pass; for a feed it ends at the channel.
    const QStringView all(joined);
    bool isFeed = false;
    qsizetype channel = -1;
    for (qsizetype p = all.indexOf(TagStart); p >= 0 && !(isFeed && channel >= 0);
         p = all.indexOf(TagStart, p + 1)) {
        const QStringView rest = all.sliced(p);
        if (!isFeed && (StartsWithUpper(rest, u"<RSS") || StartsWithUpper(rest, u"<RDF")))
            isFeed = true;
        if (channel < 0 && StartsWithUpper(rest, u"<CHANNEL"))
            channel = p;
    }
    if (!isFeed) {
        result.label1Caption = SameMark.toString();
        result.text4 = joined.left(ShownOfOtherText);
        result.showLabel1 = showOtherText;
        result.showText4 = showOtherText;
        return result;
    }
    if (channel < 0)
        return result;
    const QStringView afterChannel = all.mid(channel + ChannelTagSkip, KeptAfterChannel);

    // Without an item tag there is no header to read; the items are looked for in all of it.
    QStringView kept = afterChannel;
    const qsizetype firstItem = findTag(afterChannel, u"<ITEM");
    if (firstItem >= 0) {
        readHeader(afterChannel.first(firstItem), state, address, result);
        kept = afterChannel.sliced(firstItem);
    }

    readItems(kept, state, result);

    // A changed title of the same channel raises the alert; a new channel never does.
    result.icon = state.NewItemsFound && !state.ChannelChanged ? FeedParse::Icon::Alert
                                                               : FeedParse::Icon::Normal;
    return result;
}
