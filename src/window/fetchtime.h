// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QTime>

// The connect time as the window shows it: two-digit hours on the 12-hour clock, the
// minutes, and the locale's own morning or afternoon designator ("09:05 PM").
QString FetchTimeCaption(const QTime &time, const QLocale &locale);
