// SPDX-License-Identifier: GPL-3.0-or-later
#include "search.h"

#include <QSet>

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
    keep();
    return words;
}

QStringList FeedWords(const QString &title, const QString &description, const QString &address)
{
    return SearchWords(title + u' ' + description + u' ' + address);
}

WordRange PrefixRange(const QString &prefix)
{
    QList<uint> points = prefix.toUcs4();
    // The first string past every word with the prefix: the prefix with its last code point
    // raised by one (past the surrogates, which no text holds as code points).
    while (!points.isEmpty() && points.last() >= 0x10FFFF)
        points.removeLast();
    if (points.isEmpty())
        return {prefix, QString()};
    uint &last = points.last();
    last = last + 1 == 0xD800 ? 0xE000 : last + 1;
    QString to;
    for (const char32_t point : points)
        to += QString::fromUcs4(&point, 1);
    return {prefix, to};
}
