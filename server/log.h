// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTextStream>
#include <string_view>

// Everything the program says on stderr, the server's log among it.

// A whole line, written at once so lines of several threads never mix.
void LogLine(std::string_view line);
// A line of the program's own ("wirelark-directory: ..."), not an access line.
void Log(const QString &message);
// The same for a command's one-line answer on its error stream.
void Complain(QTextStream &err, const QString &message);

// A storage fault goes into the log with its cause, at most once a second for each cause,
// so a failing disk cannot flood the log.
void LogStorageFault(const QString &cause);
