// libFuzzer target for the feed parser.
//
// Input: one or more responses separated by form feeds, parsed in turn on one fresh
// ReaderState, so the later parses compare their titles with those the earlier ones kept.
// The state lives for one input only: a crash always reproduces from its input alone.

#include "core/readerstate.h"
#include "parsing/feedparser.h"

#include <QByteArrayView>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int MaxEntries = 500;
constexpr char Separator = '\f';
constexpr QStringView ChangedMark = u"\u00BB\u00BB";
constexpr QStringView SameMark = u"...";

[[noreturn]] void fail(const char *what, int parse)
{
    std::fprintf(stderr, "fuzz_parse: parse %d: %s\n", parse, what);
    std::abort();
}

// The parser writes item slots 1 to 500 and kept titles 1 to 500 only.
bool onlyItemSlotsWritten(const TextTable &table)
{
    if (!table[0].isEmpty())
        return false;
    for (int slot = MaxEntries + 1; slot <= LastSlot; ++slot) {
        if (!table[slot].isEmpty())
            return false;
    }
    return true;
}

void check(const FeedParse &result, const ReaderState &state, int parse)
{
    if (result.entries.size() > MaxEntries)
        fail("more than 500 entries", parse);
    int previousSlot = 0;
    for (const FeedParse::Entry &entry : result.entries) {
        if (entry.slot < 1 || entry.slot > MaxEntries)
            fail("entry slot outside 1..500", parse);
        // Each pass of the item loop adds at most one entry, for its own slot.
        if (entry.slot <= previousSlot)
            fail("entry slots not increasing", parse);
        previousSlot = entry.slot;
        if (!entry.text.startsWith(SameMark) && !entry.text.startsWith(ChangedMark))
            fail("entry without its mark", parse);
    }
    if (state.ItemCount < 0 || state.ItemCount > MaxEntries)
        fail("ItemCount outside 0..500", parse);
    if (!onlyItemSlotsWritten(state.ItemTitles) || !onlyItemSlotsWritten(state.ItemDescriptions) ||
        !onlyItemSlotsWritten(state.ItemLinks) || !onlyItemSlotsWritten(state.PreviousTitles))
        fail("a table slot outside 1..500 was written", parse);
    if (!state.FeedBuffer.isEmpty() || state.ChunkCount != 0)
        fail("the capture was touched", parse);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArrayView input(data, static_cast<qsizetype>(size));
    auto state = std::make_unique<ReaderState>();
    const QString address = QStringLiteral("example.org/feed.xml");

    for (int parse = 1;; ++parse) {
        const qsizetype end = input.indexOf(Separator);
        const QString joined = QString::fromUtf8(end < 0 ? input : input.first(end));
        // Alternate whether an answer that is no feed is shown, as a suggestion does.
        const FeedParse result = ParseFeed(joined, *state, address, parse % 2 == 1);
        check(result, *state, parse);
        if (end < 0)
            break;
        input = input.sliced(end + 1);
    }
    return 0;
}
