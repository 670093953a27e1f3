// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// The feed an HTML page names in its head, as browsers and readers find it:
// <link rel="alternate" type="application/rss+xml" href="..."> (or Atom, or RDF). The first
// such link wins; its address is resolved against the page's own (or the page's <base>).
// Nothing when the page names none, or when the text has no HTML head.
std::optional<QUrl> DiscoveredFeed(QStringView page, const QUrl &pageAddress);
