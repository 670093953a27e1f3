// SPDX-License-Identifier: GPL-3.0-or-later
#include "procstatus.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <unistd.h>

namespace {

QByteArray readProc(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    // A process that has gone gives empty data, which becomes zeros in ReadResident(), -1 in
    // CpuTicks() and an empty list in ResidentBreakdown().
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

double kbField(const QByteArray &status, const QByteArray &key)
{
    for (const QByteArray &line : status.split('\n')) {
        // The colon makes the key match as a whole. "VmHWM:   2048 kB" is cut to "2048 kB" and
        // gives 2048; a missing field gives 0.
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble();
    }
    return 0;
}

// Libraries are grouped by their family, the rest by kind.
QString kindOf(const QString &path)
{
    // Has to come before the general '[' test, which would otherwise list the heap and each named
    // anonymous mapping separately.
    if (path.isEmpty() || path == QLatin1String("[heap]") || path.startsWith(u"[anon"))
        return QStringLiteral("heap and anonymous memory");
    if (path.startsWith(u'['))
        return path; // [stack], [vdso], ...
    if (path.contains(u"/fonts/"))
        return QStringLiteral("font files");
    const QString file = path.section(u'/', -1);
    if (file.startsWith(u"libQt6"))
        return QStringLiteral("Qt 6 libraries");
    if (file.startsWith(u"libicu"))
        return QStringLiteral("ICU libraries and data");
    // Searched anywhere in the name, as versions follow the suffix: libc.so.6.
    if (file.contains(u".so"))
        return QStringLiteral("other shared libraries");
    if (path.startsWith(u"/SYSV") || path.startsWith(u"/memfd:") || path.startsWith(u"/dev/shm"))
        return QStringLiteral("shared memory");
    return QStringLiteral("other files (") + file + u')';
}

} // namespace

ResidentFigures ReadResident(qint64 pid)
{
    // One read serves the five figures, which are in kB and become MB by 1024.
    const QByteArray status = readProc(pid, "status");
    ResidentFigures f;
    f.hwmMb = kbField(status, "VmHWM") / 1024.0;
    f.rssMb = kbField(status, "VmRSS") / 1024.0;
    f.anonMb = kbField(status, "RssAnon") / 1024.0;
    f.fileMb = kbField(status, "RssFile") / 1024.0;
    f.shmemMb = kbField(status, "RssShmem") / 1024.0;
    return f;
}

qint64 CpuTicks(qint64 pid)
{
    const QByteArray stat = readProc(pid, "stat");
    // The command name may hold spaces; the fields after it are plain numbers.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return -1;
    // Skips the bracket and the space after it, so index 0 is field 3 and field 14 is at 14 - 3 =
    // 11.
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    // Counted from the state, field 3 of the line: utime is field 14, stime field 15.
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong();
}

double CpuMs(qint64 pid)
{
    // At 100 ticks a second, 250 ticks are 2500 ms. An unreadable process gives a negative result,
    // so check the sign before taking differences.
    return double(CpuTicks(pid)) * 1000 / double(sysconf(_SC_CLK_TCK));
}

QList<ResidentPart> ResidentBreakdown(qint64 pid)
{
    // Matches the line that opens a mapping: address range, four more columns, then a path that
    // may be empty. Detail lines such as "Rss:" do not fit it.
    static const QRegularExpression header(
        QStringLiteral(R"(^[0-9a-f]+-[0-9a-f]+\s+\S+\s+\S+\s+\S+\s+\S+\s*(.*)$)"));
    QHash<QString, double> kb;
    QString current;
    for (const QByteArray &raw : readProc(pid, "smaps").split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const QRegularExpressionMatch match = header.match(line);
        if (match.hasMatch()) {
            current = kindOf(match.captured(1).trimmed());
            continue;
        }
        // Belongs to the mapping opened last; mappings of the same kind add up.
        if (line.startsWith(u"Rss:"))
            kb[current] += line.mid(4).trimmed().section(u' ', 0, 0).toDouble();
    }
    QList<ResidentPart> parts;
    for (auto it = kb.cbegin(); it != kb.cend(); ++it)
        parts.append({it.key(), it.value() / 1024.0});
    // The hash has no useful order, so the largest parts are put first.
    std::sort(parts.begin(), parts.end(),
              [](const ResidentPart &a, const ResidentPart &b) { return a.mb > b.mb; });
    return parts;
}
