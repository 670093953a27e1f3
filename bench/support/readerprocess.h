// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

// Starts the built reader on the X display the benchmark runs under, in workDir.
void StartReader(QProcess &reader, const QString &workDir, const QStringList &arguments);

// Ends the reader (it has no exit of its own but its window) and reaps it.
void StopReader(QProcess &reader);

// A desktop for a reader in the benchmark's own process: the real network client (trusting
// only caFile's authorities when given), no browser, boxes, beeps or exit.
Platform QuietDesktop(const QString &caFile = {});

// Lets events run for at most maxWaitMs, sleeping while none are pending.
void RunEvents(int maxWaitMs);

// Lets events run until done() holds or timeoutMs have passed; returns done().
template <typename Done> bool WaitFor(Done done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired())
        RunEvents(10);
    return done();
}
