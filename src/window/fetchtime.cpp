// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/fetchtime.h"

QString FetchTimeCaption(const QTime &time, const QLocale &locale)
{
    // Not QLocale::toString: it writes the hours and minutes in the locale's own digits.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QString designator = time.hour() < 12 ? locale.amText() : locale.pmText();
    return QStringLiteral("%1:%2 %3")
        .arg(hour, 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(designator);
}
