// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "stats.h"

#include <QByteArray>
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
    int windowRuns; // the whole parse lays out the description box, slow for a 20 MB text
    int entries;    // what the parse must list, so a fast figure is not a wrong one
    int xmlTitles;  // what the XML reader must pull
};

// The largest feeds (a podcast of 730 episodes with their full show notes, of which the
// parser reads 500, and the same with ten times the notes), an ordinary feed of 50 items,
// and well-formed web pages that are no feed, of 2 and 20 MB.
QList<ParseDocument> ParseDocuments();

// The documents named on the command line (the program's arguments), or all of them; none,
// after a usage line, when an argument names no document.
QList<ParseDocument> ChosenDocuments(const QStringList &arguments);

// The pieces an answer arrives in, each as large as a socket on loopback hands over at once.
QList<QByteArray> PiecesOf(const QByteArray &bytes);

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

// One document's figures: ours, the XML reader's, and a third column of the benchmark's own.
struct ParseRow
{
    const char *key;
    const char *name;
    qsizetype chars;
    Spread ours;
    Spread xml;
    Spread other;
};

// The rows as a Markdown table, with the XML reader's median over ours as the ratio.
void PrintParseTable(const char *caption, const char *ours, const char *ratio, const char *other,
                     const QList<ParseRow> &rows);

// The row of the document with that key, or nullptr when it was not run.
const ParseRow *RowOf(const QList<ParseRow> &rows, const char *key);

// Whether ours is at least `factor` times faster than the XML reader, on the largest
// documents: the feed and the answer that is no feed. A missed aim is reported, not failed:
// figures on a busy machine vary.
void PrintAims(const QList<ParseRow> &rows, const char *ours, double factor);
