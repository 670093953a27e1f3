// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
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
    // Feeds in title order, the order a search answers in.
    void add(qint64 id, const QString &title, const QString &description, const QString &address);
    // Sorts the words; nothing can be added after.
    void finish();

    struct Found
    {
        QList<qint64> ids; // by title
        bool more = false; // more feeds match than count
    };
    // The feeds with a word beginning with each of the folded words.
    Found find(const QStringList &words, int count) const;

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
    std::string texts;       // the words, sorted by their UTF-8 bytes, end to end
    std::vector<Word> words; // sorted, then one more whose text marks the end
    // Feeds of a word, in title order, or a bit per feed for a word in more than one feed in
    // 32, where a bitmap is the smaller.
    std::vector<std::uint32_t> postings;
    std::vector<std::uint64_t> bitmaps;

    // While adding: each word's feeds.
    std::unordered_map<std::string, std::vector<std::uint32_t>> building;
};
