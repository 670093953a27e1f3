#include "parsing/getbetween.h"

#include "core/textops.h"

QString GetBetween(const QString &text, const QString &openTag, const QString &closeTag)
{
    return GetBetweenUpper(text, UpperText(text), UpperText(openTag), UpperText(closeTag));
}

QString GetBetweenUpper(QStringView text, QStringView upper, QStringView upperOpenTag,
                        QStringView upperCloseTag)
{
    // 1-based positions, 0 when absent. An absent opening tag counts as position 0, so the
    // cut then starts at the tag's length; positions are plain sizes, so a tag far into a
    // 100000-character text is cut like any other.
    const qsizetype c = upperOpenTag.size();
    const qsizetype p1 = upper.indexOf(upperOpenTag) + 1;
    const qsizetype p2 = upper.indexOf(upperCloseTag) + 1;
    const qsizetype start = p1 + c;
    const qsizetype length = p2 - p1 - c;
    if (start < 1 || length <= 0 || start > text.size())
        return {};

    QString r = text.mid(start - 1, length).toString();
    // Only these three entities, exactly as written; "&amp;" and numeric references stay.
    if (r.contains(u'&')) {
        r = ReplaceAll(r, QStringLiteral("&quot;"), QStringLiteral("\""));
        r = ReplaceAll(r, QStringLiteral("&lt;"), QStringLiteral("<"));
        r = ReplaceAll(r, QStringLiteral("&gt;"), QStringLiteral(">"));
    }
    return r;
}
