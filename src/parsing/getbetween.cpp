#include "parsing/getbetween.h"

#include "core/textops.h"

QString GetBetween(const QString &text, const QString &openTag, const QString &closeTag)
{
    const QString upper = UpperText(text);
    return CutBetween(text, FindText(upper, UpperText(openTag)), openTag.size(),
                      FindText(upper, UpperText(closeTag)));
}

QString CutBetween(QStringView text, qsizetype openAt, qsizetype openLength, qsizetype closeAt)
{
    QString r;
    AppendDecoded(r, RawBetween(text, openAt, openLength, closeAt));
    return r;
}

QStringView RawBetween(QStringView text, qsizetype openAt, qsizetype openLength, qsizetype closeAt)
{
    // Plain sizes, so a tag far into a 100000-character text is cut like any other.
    const qsizetype start = openAt + openLength;
    const qsizetype length = closeAt - openAt - openLength;
    if (start < 1 || length <= 0 || start > text.size())
        return {};
    return text.mid(start - 1, length);
}

void AppendDecoded(QString &to, QStringView raw)
{
    if (!raw.contains(QChar(u'&'))) {
        to.append(raw);
        return;
    }
    // Only these three entities, exactly as written; "&amp;" and numeric references stay.
    QString r = raw.toString();
    r = ReplaceAll(r, QStringLiteral("&quot;"), QStringLiteral("\""));
    r = ReplaceAll(r, QStringLiteral("&lt;"), QStringLiteral("<"));
    r = ReplaceAll(r, QStringLiteral("&gt;"), QStringLiteral(">"));
    to.append(r);
}
