// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// Search by words, the same for the index the store keeps and for what a visitor types:
// text is folded (compatibility decomposition, marks dropped, lower case), so "Café" and
// "CAFE" are one word, and cut into runs of letters and digits.

// Words past this length are cut, in the index and in a search alike.
constexpr qsizetype MaxWordLength = 40;
// A search looks for at most this many words; more narrow nothing in practice.
constexpr qsizetype MaxSearchWords = 8;

QString FoldForSearch(const QString &text);

// The distinct folded words of the text, in their first order.
QStringList SearchWords(const QString &text);

// What the index keeps of a feed: the words of its title, description and address.
QStringList FeedWords(const QString &title, const QString &description, const QString &address);

// The words that begin with a prefix, as a half-open range [from, to) in code point order,
// which is byte order of UTF-8: how SQLite and PostgreSQL (COLLATE "C") compare the column,
// so an index on it serves the range.
struct WordRange
{
    QString from;
    QString to; // empty: no upper bound
};
WordRange PrefixRange(const QString &prefix);
