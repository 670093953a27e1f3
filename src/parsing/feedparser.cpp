#include "parsing/feedparser.h"

#include "core/textops.h"
#include "parsing/getbetween.h"
#include "window/form1.h"
#include "window/listbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr qsizetype ChannelTagSkip = 9;
constexpr qsizetype KeptAfterChannel = 100000;
constexpr int ItemPasses = 500;
constexpr qsizetype ClosingItemLength = 7; // "</ITEM>"
constexpr qsizetype KeptAfterItem = 5000;

constexpr QStringView CrLf = u"\r\n";
constexpr QStringView ChangedMark = u"\u00BB\u00BB";
constexpr QStringView SameMark = u"...";

// A stretch of the response and the same stretch of its upper-cased copy. Every search runs
// on the copy, every value is cut from the text; both are views into the two strings made
// once per parse, so nothing large is copied however many items there are.
struct Slice
{
    QStringView text;
    QStringView upper;

    Slice mid(qsizetype from, qsizetype length = -1) const
    {
        return {text.mid(from, length), upper.mid(from, length)};
    }
    // 0-based position of the first occurrence of an upper-case pattern, or -1.
    qsizetype find(QStringView pattern) const { return upper.indexOf(pattern); }
    bool has(QStringView pattern) const { return find(pattern) >= 0; }
    QString between(QStringView openTag, QStringView closeTag) const
    {
        return GetBetweenUpper(text, upper, openTag, closeTag);
    }
};

void readHeader(const Slice &header, ReaderState &state, const QString &address, FeedParse &result)
{
    if (header.has(u"</TITLE>")) {
        const QString title = UpperText(header.between(u"<TITLE>", u"</TITLE>"));
        result.showLabel1 = true;
        result.label1Caption = title;
        result.label1Caption.append(CrLf);
        // Titles differing only in case name the same channel.
        state.ChannelChanged = state.ChannelTitle.isEmpty() || title != state.ChannelTitle;
        state.ChannelTitle = title;
        state.ChannelAddress = address;
    }
    if (header.has(u"</DESCRIPTION>"))
        state.ChannelDescription = header.between(u"<DESCRIPTION>", u"</DESCRIPTION>");
    if (header.has(u"</LINK>"))
        result.channelLink = header.between(u"<LINK>", u"</LINK>");
}

void readItem(const Slice &item, int slot, ReaderState &state, FeedParse &result)
{
    const bool hasTitle = item.has(u"</TITLE>");
    const bool hasDescription = item.has(u"</DESCRIPTION>");
    const bool hasLink = item.has(u"</LINK>");

    if (hasTitle) {
        ++state.ItemCount;
        const QString title = item.between(u"<TITLE>", u"</TITLE>");
        state.ItemTitles[slot] = title;
        // Titles are compared by their number among the titled items, not by slot.
        QString &previous = state.PreviousTitles[state.ItemCount];
        if (state.ChannelChanged)
            previous.clear();
        const bool changed = !previous.isEmpty() && previous != title;
        if (changed)
            state.NewItemsFound = true;
        QString entry = (changed ? ChangedMark : SameMark).toString();
        entry.append(title);
        previous = title;
        result.entries.append({entry, slot});
        result.showList1 = true;
        result.showText4 = true;
    }

    QString &description = state.ItemDescriptions[slot];
    if (hasDescription)
        description = item.between(u"<DESCRIPTION>", u"</DESCRIPTION>");
    if (hasLink) {
        const QString link = item.between(u"<LINK>", u"</LINK>");
        description.append(CrLf).append(CrLf).append(link);
        state.ItemLinks[slot] = link;
    } else {
        description.append(CrLf).append(u"( no link )");
    }
}

// Every pass runs, so slots 1 to 500 are always emptied. Each item is looked for within the
// 5000 characters that follow the previous item's closing tag, taken from the kept text
// itself: an ordinary feed's items do not have to fit into one window together.
void readItems(const Slice &kept, ReaderState &state, FeedParse &result)
{
    state.ItemCount = 0;
    qsizetype windowStart = 0;
    qsizetype windowLength = kept.text.size();
    for (int d = 1; d <= ItemPasses; ++d) {
        state.ItemTitles[d].clear();
        state.ItemDescriptions[d].clear();
        state.ItemLinks[d].clear();

        const Slice window = kept.mid(windowStart, windowLength);
        const qsizetype e = window.find(u"</ITEM>");
        if (e < 0) {
            // The first pass that finds nothing shows what it searched; every later pass
            // searches nothing and shows that instead.
            result.text4 = window.text.toString();
            windowLength = 0;
            continue;
        }
        // The item runs through its closing tag and the one character after it.
        readItem(window.mid(0, e + ClosingItemLength + 1), d, state, result);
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

    const QString upperJoined = UpperText(joined);
    const Slice all{joined, upperJoined};
    if (!all.has(u"<RSS") && !all.has(u"<RDF")) {
        result.label1Caption = SameMark.toString();
        result.text4 = joined;
        result.showLabel1 = showOtherText;
        result.showText4 = showOtherText;
        return result;
    }

    const qsizetype channel = all.find(u"<CHANNEL");
    if (channel < 0)
        return result;
    const Slice afterChannel = all.mid(channel + ChannelTagSkip, KeptAfterChannel);

    // Without an item tag there is no header to read; the items are looked for in all of it.
    Slice kept = afterChannel;
    const qsizetype firstItem = afterChannel.find(u"<ITEM");
    if (firstItem >= 0) {
        readHeader(afterChannel.mid(0, firstItem), state, address, result);
        kept = afterChannel.mid(firstItem, KeptAfterChannel);
    }

    readItems(kept, state, result);

    // A changed title of the same channel raises the alert; a new channel never does.
    result.icon = state.NewItemsFound && !state.ChannelChanged ? FeedParse::Icon::Alert
                                                               : FeedParse::Icon::Normal;
    return result;
}

void Form1::ParseText()
{
    // ChunkCount is a whole number that the capture keeps within the table.
    int pieces = 0;
    if (State.ChunkCount >= 1)
        pieces = State.ChunkCount >= LastSlot ? LastSlot : static_cast<int>(State.ChunkCount);

    qsizetype joinedSize = State.FeedBuffer.size();
    for (int i = 1; i <= pieces; ++i)
        joinedSize += State.ChunkStore[i].size();
    State.FeedBuffer.reserve(joinedSize);
    for (int i = 1; i <= pieces; ++i)
        State.FeedBuffer += State.ChunkStore[i];

    const FeedParse parse =
        ParseFeed(State.FeedBuffer, State, Text1->text(), Command4->isEnabled());

    // The parse dispatches no events, so the order in which the controls are written here
    // cannot be seen.
    List1->clear();
    for (const FeedParse::Entry &entry : parse.entries)
        AddListEntry(entry.text, entry.slot);
    Label1->setText(parse.label1Caption);
    if (parse.showLabel1)
        Label1->setVisible(true);
    if (parse.channelLink) {
        Text2->setText(*parse.channelLink);
        Command2->setVisible(true);
    }
    if (parse.text4)
        Text4->setPlainText(*parse.text4);
    if (parse.showList1)
        List1->setVisible(true);
    if (parse.showText4)
        Text4->setVisible(true);

    switch (parse.icon) {
    case FeedParse::Icon::Alert:
        Timer1->stop();
        ShowAlertIcon();
        platform.beep();
        break;
    case FeedParse::Icon::Normal:
        ShowNormalIcon();
        break;
    case FeedParse::Icon::Unchanged:
        break;
    }

    State.FeedBuffer = QString();
    State.ChunkCount = 0;
}
