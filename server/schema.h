// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <vector>

// One step of the schema: the statements that take a database from version - 1 to version.
// Steps are only ever appended, never changed once released.
struct SchemaStep
{
    int version;
    QStringList sqlite;
    QStringList postgresql;
    // The step adds the title sort key, which the program computes for the rows there are.
    bool fillsTitleKeys = false;
};

const std::vector<SchemaStep> &SchemaSteps();
