#include "parsing/getbetween.h"

QString GetBetween(const QString &text, const QString &openTag, const QString &closeTag)
{
    Q_UNUSED(text);
    Q_UNUSED(openTag);
    Q_UNUSED(closeTag);
    return {};
}
