// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The listed feeds' search words in memory, built again after each change of the list and
// then only read, from any thread. A feed is known by its place in title order, so the words'
// feeds intersected come out in the order a page lists them and a search stops at the first
// few. Kept in SQL (a word table with prefix ranges), a search of three common words walked
// thousands of feeds per answer: 30 to 70 ms with 300,000 feeds.
class SearchIndex
{
public:
    // Feeds in title order, the order a search answers in. entry: the feed's bytes on a page
    // of results, written once here so a search only puts entries together: written per
    // search (each address read by QUrl) and read back from the database, they were most of
    // its time.
    void add(qint64 id, const QString &title, const QString &description, const QString &address,
             std::string_view entry = {});
    // Text every entry repeats (markup), kept once here and as two bytes in each entry: the
    // entries of 300,000 feeds took 160 MB written out, as much as the lists. Given
    // before the first add.
    void setEntryFragments(std::vector<std::string> fragments);
    // Sorts the words; nothing can be added after.
    void finish();

    struct Found
    {
        QList<qint64> ids; // by title
        std::vector<std::uint32_t> places; // theirs in the index, for appendEntry
        bool more = false; // more feeds match than count
    };
    // The feeds with a word beginning with each of the folded words.
    Found find(const QStringList &words, int count) const;

    // The entry of a feed found, as added.
    void appendEntry(std::string &out, std::uint32_t place) const;
    std::size_t entrySize(std::uint32_t place) const { return entryPlaces[place].size; }

    qsizetype feeds() const { return qsizetype(ids.size()); }
    // Bytes held, for the log.
    std::size_t bytes() const;

private:
    struct Word
    {
        std::uint32_t text = 0;     // offset in texts
        std::uint32_t postings = 0; // offset in postings, or in bitmaps when dense
        std::uint32_t count = 0;    // feeds with the word
    };

    bool dense(const Word &word) const { return std::uint64_t(word.count) * 32 > ids.size(); }
    std::string_view textOf(std::size_t word) const;
    // Sets the bits of the feeds of words [from, to).
    void collect(std::size_t from, std::size_t to, std::vector<std::uint64_t> &bits) const;

    std::vector<qint64> ids; // by title
    // The entries packed end to end in blocks of about a megabyte (never moved as they
    // grow, so a build holds them once), and where each lies.
    struct EntryPlace
    {
        std::uint32_t block = 0;
        std::uint32_t offset = 0;
        std::uint32_t packed = 0;
        std::uint32_t size = 0; // written out
    };
    std::vector<std::string> entryBlocks;
    std::vector<EntryPlace> entryPlaces;
    std::vector<std::string> fragments;
    bool fragmentStart[256] = {};
    std::string texts;       // the words, sorted by their UTF-8 bytes, end to end
    std::vector<Word> words; // sorted, then one more whose text marks the end
    // Feeds of a word, in title order, or a bit per feed for a word in more than one feed in
    // 32, where a bitmap is the smaller.
    std::vector<std::uint32_t> postings;
    std::vector<std::uint64_t> bitmaps;

    // While adding: each word's feeds.
    std::unordered_map<std::string, std::vector<std::uint32_t>> building;
};
