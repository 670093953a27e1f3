// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <optional>

// The one request the reader sends: HTTP/1.0 for the whole address, no Host line.
QString FeedRequest(const QString &address);

// The Location of an answer whose header asks the client to go elsewhere (status 301, 302,
// 303, 307 or 308), as it stands; nothing for any other answer.
std::optional<QString> RedirectLocation(const QString &head);
