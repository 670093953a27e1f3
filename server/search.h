// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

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
// The same words in UTF-8, as the index keeps them (in no particular order).
std::vector<std::string> FeedWordsUtf8(const QString &title, const QString &description,
                                       const QString &address);
