// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// Figures of a running process, read from /proc.
struct ResidentFigures
{
    double hwmMb = 0;   // VmHWM: peak resident set
    double rssMb = 0;   // VmRSS: resident now
    double anonMb = 0;  // RssAnon: heap and other private memory
    double fileMb = 0;  // RssFile: mapped files (the program, libraries, fonts)
    double shmemMb = 0; // RssShmem: shared memory (X shared-memory images)
};

ResidentFigures ReadResident(qint64 pid);

// User plus system CPU time so far, in clock ticks.
qint64 CpuTicks(qint64 pid);
// The same in milliseconds.
double CpuMs(qint64 pid);

// What occupies the resident set, mapping by mapping, grouped into a few kinds and sorted
// by size.
struct ResidentPart
{
    QString what;
    double mb = 0;
};
QList<ResidentPart> ResidentBreakdown(qint64 pid);
