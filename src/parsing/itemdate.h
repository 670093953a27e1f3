// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QStringView>

// The date of an item as a feed writes it: RSS pubDate in the RFC 822 form (with the old
// zone names, two-digit years, no seconds or no weekday, as real feeds write it), or the
// ISO 8601 form of dc:date and Atom updated/published. An invalid QDateTime when the text
// is neither.
QDateTime ParseItemDate(QStringView text);
