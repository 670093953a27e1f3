// SPDX-License-Identifier: GPL-3.0-or-later
#include "search.h"

#include <QSet>
#include <algorithm>

// Text becomes the words that feeds are indexed under and searched by. Folding works one code
// point at a time, SearchWords folds first and then cuts at whatever is no letter or number, and
// FeedWords runs a feed's three texts through it, joined by spaces. FeedWordsUtf8 reaches the same
// words by a shorter way for ASCII, so a change to folding, cutting or the length limit has to be
// made in both ways, or searches would miss indexed words.
QString FoldForSearch(const QString &text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const char32_t point : decomposed.toUcs4()) {
        const QChar::Category category = QChar::category(point);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        const char32_t lower = QChar::toLower(point);
        folded += QString::fromUcs4(&lower, 1);
    }
    return folded;
}

QStringList SearchWords(const QString &text)
{
    // Folded before it is cut: a combining mark is no letter, so left in place it would split a
    // word in two.
    const QList<uint> points = FoldForSearch(text).toUcs4();
    QStringList words;
    QSet<QString> seen;
    QString word;
    auto keep = [&] {
        if (!word.isEmpty() && !seen.contains(word)) {
            seen.insert(word);
            words.append(word);
        }
        word.clear();
    };
    // Counts the whole run, past the limit too, so the rest of a long run is dropped and does not
    // start a second word.
    qsizetype length = 0;
    for (const char32_t point : points) {
        if (!QChar::isLetterOrNumber(point)) {
            keep();
            length = 0;
            continue;
        }
        if (++length <= MaxWordLength)
            word += QString::fromUcs4(&point, 1);
    }
    // Text that ends in a letter or digit has no separator after it to keep its last word.
    keep();
    return words;
}

QStringList FeedWords(const QString &title, const QString &description, const QString &address)
{
    return SearchWords(title + u' ' + description + u' ' + address);
}

std::vector<std::string> FeedWordsUtf8(const QString &title, const QString &description,
                                       const QString &address)
{
    // Most words are ASCII, whose folding is their lower case; only a run of text with
    // another character is folded whole, which is ten times slower and which the index would
    // otherwise do for every listed feed. An ASCII character that is no letter or digit
    // parts words either way, and folding never joins text across it.
    std::vector<std::string> words;
    auto keep = [&](std::string word) {
        // words is shared by the three parts, so a word in both title and address is kept once.
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(std::move(word));
    };
    for (const QString *part : {&title, &description, &address}) {
        std::string word;
        qsizetype runStart = 0;
        bool ascii = true;
        // Goes one step past the end, where a space stands in, so the last run is closed like the
        // others.
        for (qsizetype i = 0; i <= part->size(); ++i) {
            const char16_t u = i < part->size() ? part->at(i).unicode() : u' ';
            const bool digit = u >= '0' && u <= '9';
            const bool lower = u >= 'a' && u <= 'z';
            const bool upper = u >= 'A' && u <= 'Z';
            // Surrogates land here too. Whether the character parts words is left to SearchWords,
            // which gets the whole run.
            if (u >= 0x80) {
                ascii = false;
                continue;
            }
            if (digit || lower || upper) {
                if (ascii && qsizetype(word.size()) < MaxWordLength)
                    word += char(upper ? u + ('a' - 'A') : u);
                continue;
            }
            if (ascii) {
                keep(std::move(word));
            } else {
                // In "Café-News" the run "Café" ends at the hyphen and is folded here to "cafe";
                // "News" then starts a new run and takes the short way.
                for (const QString &folded : SearchWords(part->mid(runStart, i - runStart)))
                    keep(folded.toStdString());
            }
            // After a folded run this still holds its ASCII beginning, such as "caf", and after a
            // move its contents are unspecified.
            word.clear();
            ascii = true;
            runStart = i + 1;
        }
    }
    return words;
}
