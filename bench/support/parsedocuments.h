// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stats.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// The documents the parse benchmarks time, the same for the text work and for the window.

struct ParseDocument
{
    const char *key; // to pick documents on the command line
    const char *name;
    QString (*make)();
    int runs;
    int windowRuns; // the whole ParseText lays out Text4, slow for a 20 MB text
    int entries;    // what the parse must list, so a fast figure is not a wrong one
};

// The largest the parser can meet (100000 characters after the channel tag holding 500
// items), an ordinary feed of 50 items, and a 20 MB well-formed web page that is no feed.
QList<ParseDocument> ParseDocuments();

// The documents named on the command line, or all of them.
QList<ParseDocument> ChosenDocuments(const QStringList &arguments);

// The capture's pieces: network-sized, but never more than the 1000 slots.
QStringList PiecesOf(const QString &text);

// What the XML reader must at least do to match the parser: pull every title, description
// and link out of the document.
struct Pulled
{
    QStringList titles;
    QStringList descriptions;
    QStringList links;
};
Pulled PullWithXmlReader(const QString &text);

// A first run that is not counted (the first parse of a channel differs from the ones after
// it), then the counted runs; between runs whatever has to be set up again.
Spread TimeRuns(
    int runs, const std::function<void()> &work, const std::function<void()> &between = [] {});
