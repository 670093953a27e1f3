// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>

// The connect time as the window shows it: two-digit hours on the 12-hour clock, the
// minutes, and the locale's own morning or afternoon designator ("09:05 PM").
QString FetchTimeCaption(const QTime &time, const QLocale &locale);

// The one request the reader sends: HTTP/1.0 for the whole address, no Host line.
QString FeedRequest(const QString &address);

// The Location of an answer whose header asks the client to go elsewhere (status 301, 302,
// 303, 307 or 308), as it stands; nothing for any other answer.
std::optional<QString> RedirectLocation(const QString &head);
