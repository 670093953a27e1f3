// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

struct Settings;

// The reader's side of the feed directory: the address that suggests a feed to it. Its list
// and its request page are DirectoryListAddress and DirectoryRequestAddress.

// A value ready to stand in the query of an address: ASCII letters and digits and "-", ".",
// "_", "~" as they are; every other character as "%" and two upper-case hex digits for each
// of its bytes in the locale's encoding, the one the request goes out in (a space is "%20").
QString EncodeQueryValue(const QString &value);

// The address that suggests a channel (its title, description and feed address) to the
// directory.
QString SuggestionAddress(const Settings &settings, const QString &title,
                          const QString &description, const QString &address);
