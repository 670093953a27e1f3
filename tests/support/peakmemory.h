// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFile>

// This process's peak resident memory (VmHWM) in MiB since it started or since the last
// reset; -1 where the system does not tell.
inline qint64 PeakResidentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

inline void ResetPeakResident()
{
    // 5 sets the peak back to what is resident now.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}
