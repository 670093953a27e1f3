// SPDX-License-Identifier: GPL-3.0-or-later
#include "searchindex.h"

#include "search.h"

#include <algorithm>
#include <bit>

namespace {

// The first of [from, to) where holds turns false (it holds for a first part, then no more).
template <typename Holds> std::size_t FirstNot(std::size_t from, std::size_t to, Holds holds)
{
    // Throughout, holds is true before from and false at and after to. An empty range gives from,
    // and one where it holds everywhere gives to.
    while (from < to) {
        const std::size_t middle = from + (to - from) / 2;
        if (holds(middle))
            from = middle + 1;
        else
            to = middle;
    }
    return from;
}

} // namespace

// The feed's place is the number of feeds added before it, so callers add in title order. Places
// therefore rise within each word's list, and as FeedWordsUtf8 gives distinct words, a place
// stands there once.
void SearchIndex::add(qint64 id, const QString &title, const QString &description,
                      const QString &address, std::string_view entry)
{
    const auto place = std::uint32_t(ids.size());
    ids.push_back(id);
    // A fragment is the byte 1 and its number from 1; the byte 1 itself is 1 and 0.
    constexpr std::size_t BlockBytes = std::size_t(1) << 20;
    // Packing at worst doubles an entry, when each byte is a 1. An entry goes into a block only if
    // twice its size still fits, so the reserved string never reallocates; an entry over half a
    // block gets one reserved to its own need.
    if (entryBlocks.empty() || entryBlocks.back().size() + entry.size() * 2 > BlockBytes) {
        entryBlocks.emplace_back();
        entryBlocks.back().reserve(std::max(BlockBytes, entry.size() * 2));
    }
    std::string &block = entryBlocks.back();
    EntryPlace where;
    where.block = std::uint32_t(entryBlocks.size() - 1);
    where.offset = std::uint32_t(block.size());
    where.size = std::uint32_t(entry.size());
    std::size_t run = 0; // the start of text not yet kept
    for (std::size_t i = 0; i < entry.size(); ++i) {
        const auto byte = static_cast<unsigned char>(entry[i]);
        // The table of first bytes rules out a fragment here without comparing against each of
        // them.
        if (byte != 1 && !fragmentStart[byte])
            continue;
        const auto fragment = std::find_if(fragments.begin(), fragments.end(), [&](const auto &f) {
            return entry.substr(i).starts_with(f);
        });
        if (byte != 1 && fragment == fragments.end())
            continue;
        // Text since the last mark goes first, then the two-byte code. If "</a>" is fragment 1,
        // "x</a>y" is kept as x, 1, 1, y: four bytes for six.
        block.append(entry.substr(run, i - run));
        block += '\1';
        if (byte == 1) {
            block += '\0';
            run = i + 1;
        } else {
            block += char(fragment - fragments.begin() + 1);
            run = i + fragment->size();
            // The loop's own step then lands on the first byte after the fragment.
            i = run - 1;
        }
    }
    block.append(entry.substr(run));
    where.packed = std::uint32_t(block.size() - where.offset);
    entryPlaces.push_back(where);
    for (std::string &word : FeedWordsUtf8(title, description, address))
        building[std::move(word)].push_back(place);
}

// Order and numbering are settled here for good: entries hold only a fragment's number, so
// changing the list after an add would make appendEntry write the wrong text.
void SearchIndex::setEntryFragments(std::vector<std::string> given)
{
    // One byte numbers them.
    given.resize(std::min<std::size_t>(given.size(), 255));
    // The longest first, where one begins another.
    std::stable_sort(given.begin(), given.end(),
                     [](const std::string &a, const std::string &b) { return a.size() > b.size(); });
    // A code takes two bytes, so a shorter fragment would save nothing. This also drops empty
    // ones, on which front() below would be undefined.
    std::erase_if(given, [](const std::string &fragment) { return fragment.size() < 3; });
    fragments = std::move(given);
    for (const std::string &fragment : fragments)
        fragmentStart[static_cast<unsigned char>(fragment.front())] = true;
}

// Undoes the packing of add. A byte 1 in the packed text is a mark wherever the scan meets it,
// because add writes a literal one as 1 and 0. The place must come from this index, as it is not
// checked.
void SearchIndex::appendEntry(std::string &out, std::uint32_t place) const
{
    const EntryPlace &where = entryPlaces[place];
    std::string_view packed =
        std::string_view(entryBlocks[where.block]).substr(where.offset, where.packed);
    while (!packed.empty()) {
        const std::size_t mark = packed.find('\1');
        out += packed.substr(0, mark);
        if (mark == std::string_view::npos || mark + 1 >= packed.size())
            return;
        const auto code = static_cast<unsigned char>(packed[mark + 1]);
        if (code == 0)
            out += '\1';
        else if (code <= fragments.size())
            out += fragments[code - 1];
        packed = packed.substr(mark + 2);
    }
}

void SearchIndex::finish()
{
    // Points into the map rather than copying the words, so building may be emptied only after the
    // loop below.
    std::vector<const std::pair<const std::string, std::vector<std::uint32_t>> *> sorted;
    sorted.reserve(building.size());
    std::size_t textBytes = 0;
    for (const auto &entry : building) {
        sorted.push_back(&entry);
        textBytes += entry.first.size();
    }
    // std::string compares as unsigned bytes: code point order, in which a prefix's words
    // stand together.
    std::sort(sorted.begin(), sorted.end(),
              [](const auto *a, const auto *b) { return a->first < b->first; });
    // Rounded up to whole 64-bit words: 64 feeds take one, 65 take two.
    const std::size_t bitmapWords = (ids.size() + 63) / 64;
    texts.reserve(textBytes);
    words.reserve(sorted.size() + 1);
    for (const auto *entry : sorted) {
        Word word;
        word.text = std::uint32_t(texts.size());
        word.count = std::uint32_t(entry->second.size());
        texts += entry->first;
        // With 3,200 feeds a bitmap takes 400 bytes, as do 100 places of four bytes. A word in 100
        // feeds is kept as a list, one in 101 as a bitmap. collect asks dense again to know which
        // array to read, so the number of feeds must not change afterwards.
        if (dense(word)) {
            word.postings = std::uint32_t(bitmaps.size());
            bitmaps.resize(bitmaps.size() + bitmapWords);
            // Place 70 is bit 6 of the second 64-bit word.
            for (const std::uint32_t place : entry->second)
                bitmaps[word.postings + place / 64] |= std::uint64_t(1) << (place % 64);
        } else {
            word.postings = std::uint32_t(postings.size());
            postings.insert(postings.end(), entry->second.begin(), entry->second.end());
        }
        words.push_back(word);
    }
    // Gives the last real word an end to be measured by in textOf. Even an index without words
    // gets it, so words then has size one.
    Word end;
    end.text = std::uint32_t(texts.size());
    words.push_back(end);
    building = {};
    postings.shrink_to_fit();
    ids.shrink_to_fit();
    if (!entryBlocks.empty())
        entryBlocks.back().shrink_to_fit();
    entryPlaces.shrink_to_fit();
}

std::string_view SearchIndex::textOf(std::size_t word) const
{
    // Reads the entry after the word, so word must be below words.size() - 1.
    return std::string_view(texts).substr(words[word].text, words[word + 1].text - words[word].text);
}

// Adds to the bits already set, which makes the result the feeds with any word of the range. bits
// must have one bit per feed, rounded up as in finish, since its size also bounds the reading of a
// bitmap.
void SearchIndex::collect(std::size_t from, std::size_t to, std::vector<std::uint64_t> &bits) const
{
    for (std::size_t i = from; i < to; ++i) {
        const Word &word = words[i];
        if (dense(word)) {
            const std::uint64_t *map = bitmaps.data() + word.postings;
            for (std::size_t b = 0; b < bits.size(); ++b)
                bits[b] |= map[b];
            continue;
        }
        for (std::uint32_t p = word.postings; p < word.postings + word.count; ++p)
            bits[postings[p] / 64] |= std::uint64_t(1) << (postings[p] % 64);
    }
}

// Each query word becomes a range of index words. The feeds of a range are united, the ranges are
// intersected as bitmaps, and the set bits are read from the lowest up, which is title order. The
// query must already be folded, as it is compared byte by byte.
SearchIndex::Found SearchIndex::find(const QStringList &query, int count) const
{
    Found found;
    // Also covers an index not yet finished, whose words are empty, and one holding only the end
    // mark.
    if (query.isEmpty() || ids.empty() || words.size() < 2)
        return found;
    const std::size_t known = words.size() - 1;
    struct Range
    {
        std::size_t from = 0;
        std::size_t to = 0;
        std::uint64_t feeds = 0; // an upper bound: a feed may have several of the words
    };
    std::vector<Range> ranges;
    for (const QString &text : query) {
        const std::string prefix = text.toStdString();
        // The words that begin with the prefix stand together from the first not below it.
        Range range;
        // For "new" the range starts at the first word not below it, takes in "new", "news" and
        // "newton", and stops before "next".
        range.from = FirstNot(0, known, [&](std::size_t word) { return textOf(word) < prefix; });
        range.to = FirstNot(range.from, known,
                            [&](std::size_t word) { return textOf(word).starts_with(prefix); });
        for (std::size_t i = range.from; i < range.to; ++i)
            range.feeds += words[i].count;
        // Every query word has to match, so one that begins no indexed word settles the answer.
        if (range.feeds == 0)
            return found;
        ranges.push_back(range);
    }
    // The rarest first: its feeds are the most that can match.
    std::sort(ranges.begin(), ranges.end(),
              [](const Range &a, const Range &b) { return a.feeds < b.feeds; });
    std::vector<std::uint64_t> matches((ids.size() + 63) / 64);
    collect(ranges.front().from, ranges.front().to, matches);
    std::vector<std::uint64_t> other(matches.size());
    for (std::size_t r = 1; r < ranges.size(); ++r) {
        // collect only sets bits, so those of the previous range have to go first.
        std::fill(other.begin(), other.end(), 0);
        collect(ranges[r].from, ranges[r].to, other);
        for (std::size_t b = 0; b < matches.size(); ++b)
            matches[b] &= other[b];
    }
    for (std::size_t b = 0; b < matches.size(); ++b) {
        // bits & (bits - 1) clears the lowest set bit, the one countr_zero finds: 0b1100 gives bit
        // 2, then 0b1000 gives bit 3.
        for (std::uint64_t bits = matches[b]; bits != 0; bits &= bits - 1) {
            // Tested before a feed is appended, so more is set only when a further match exists,
            // not when exactly count were found.
            if (found.ids.size() == count) {
                found.more = true;
                return found;
            }
            const std::size_t place = b * 64 + std::size_t(std::countr_zero(bits));
            found.ids.append(ids[place]);
            found.places.push_back(std::uint32_t(place));
        }
    }
    return found;
}

std::size_t SearchIndex::bytes() const
{
    // Capacities rather than sizes, as reserved room is held too. The fragments and the building
    // map are left out; finish has emptied the map.
    std::size_t entryBytes = entryPlaces.capacity() * sizeof(EntryPlace);
    for (const std::string &block : entryBlocks)
        entryBytes += block.capacity();
    return ids.capacity() * sizeof(qint64) + entryBytes + texts.capacity() + words.capacity() * sizeof(Word) +
           postings.capacity() * sizeof(std::uint32_t) + bitmaps.capacity() * sizeof(std::uint64_t);
}
