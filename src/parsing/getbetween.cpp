// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/getbetween.h"

#include "core/textops.h"
#include "parsing/xmltext.h"

// Plain and slow on purpose: an upper-cased copy searched from the start for each tag. The
// parser finds its tags by a faster scan and is checked against this reading.
QString GetBetween(const QString &text, const QString &openTag, const QString &closeTag)
{
    const QString upper = UpperText(text);
    // The names without their ">": "<TITLE", "</TITLE".
    const auto name = [](const QString &tag) {
        return UpperText(tag.endsWith(u'>') ? tag.chopped(1) : tag);
    };
    const QString openName = name(openTag);
    const QString closeName = name(closeTag);
    qsizetype openAt = -1, openEnd = -1, closeAt = -1;
    for (qsizetype p = upper.indexOf(u'<'); p >= 0 && (openAt < 0 || closeAt < 0);
         p = upper.indexOf(u'<', p + 1)) {
        const qsizetype hidden = EndOfHiddenMarkup(text, p);
        if (hidden >= 0) {
            p = hidden - 1;
            continue;
        }
        const QStringView rest = QStringView(upper).sliced(p);
        if (openAt < 0 && StartsWithName(rest, openName)) {
            openEnd = EndOfTag(text, p);
            if (openEnd >= 0)
                openAt = p;
        }
        if (closeAt < 0 && ClosingTagLength(rest, closeName) > 0)
            closeAt = p;
    }
    if (closeAt < 0)
        return {};
    const QStringView opening =
        openAt < 0 ? QStringView() : QStringView(text).sliced(openAt, openEnd - openAt);
    const QStringView raw = openAt < 0 ? RawBetween(text, 0, openTag.size(), closeAt + 1)
                                       : RawBetween(text, openAt + 1, opening.size(), closeAt + 1);
    return ValueText(opening, raw);
}

QStringView RawBetween(QStringView text, qsizetype openAt, qsizetype openLength, qsizetype closeAt)
{
    // Plain sizes, so a tag far into a long text is cut like any other.
    const qsizetype start = openAt + openLength;
    const qsizetype length = closeAt - openAt - openLength;
    if (start < 1 || length <= 0 || start > text.size())
        return {};
    return text.mid(start - 1, length);
}

QString ValueText(QStringView openingTag, QStringView raw)
{
    if (openingTag.contains(u"xhtml") && AttributeOf(openingTag, u"type") == u"xhtml")
        return raw.toString();
    return XmlText(raw);
}
