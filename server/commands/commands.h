// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

// What the moderation commands get from the command line besides the database.
struct CommandArguments
{
    QStringList positional; // after the command's name
    std::optional<QString> title;
    std::optional<QString> description;
};

// Each returns the exit status; failures print one line on err.
int ListSuggestions(Store &store, QTextStream &out, QTextStream &err);
int ListFeeds(Store &store, QTextStream &out, QTextStream &err);
int Approve(Store &store, const CommandArguments &arguments, QTextStream &err);
int Reject(Store &store, const CommandArguments &arguments, QTextStream &err);
int Remove(Store &store, const CommandArguments &arguments, QTextStream &err);
int Add(Store &store, const CommandArguments &arguments, QTextStream &out, QTextStream &err);
int ImportOpml(Store &store, const CommandArguments &arguments, QTextStream &out, QTextStream &err);
int ExportOpml(Store &store, const CommandArguments &arguments, QTextStream &out, QTextStream &err);

// Shared by the commands: a positive whole number, else a one-line error.
std::optional<qint64> ParseId(const CommandArguments &arguments, QTextStream &err);

// A title or description as the operator gives it: within the limits suggestions have,
// else nothing with a reason ("the title is longer than 200 characters").
std::optional<QString> OperatorTitle(const QString &text, QString *reason);
std::optional<QString> OperatorDescription(const QString &text, QString *reason);
