// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "result.h"

#include <QString>
#include <string_view>

struct Suggestion
{
    QString address;
    QString title;
    QString description;
};

// What the directory keeps of a feed, whichever way it comes in.
constexpr qsizetype MaxAddressBytes = 2048;
constexpr qsizetype MaxTitleCharacters = 200;
constexpr qsizetype MaxDescriptionCharacters = 2000;

// Characters as a reader counts them: a surrogate pair is one.
qsizetype CharacterCount(const QString &text);

// Checks a feed's address: http or https, a host, at most 2048 bytes. Gives the address in
// the one spelling under which it is stored, or refuses it with a reason.
Result<QString> CheckFeedAddress(const QString &address);

// Takes the suggestion out of the query of /feedadd.php: T, D and L, each percent-encoded
// UTF-8. Refuses with a one-line reason on bad UTF-8, a missing or bad L, or a value too long.
Result<Suggestion> ParseSuggestion(std::string_view query);

// Text as an XML document can carry it: characters XML 1.0 cannot hold become spaces.
QString XmlSafe(const QString &text);
