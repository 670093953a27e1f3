// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The address of the last fetch, kept in the working directory as one line.

// Creates the file when it is missing and leaves an existing one as it is.
void TouchSavedAddress();
// The first line without its line break; empty when the file is empty or unreadable.
QString ReadSavedAddress();
// Written beside the old file and renamed over it, so a crash or a full disk leaves the old
// line or the new one, never an empty file. A failed write is not reported.
void WriteSavedAddress(const QString &address);
