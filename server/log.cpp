// SPDX-License-Identifier: GPL-3.0-or-later
#include "log.h"

#include <QHash>
#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

// Turns messages into stderr lines: prefix, text and newline are joined in one string, which is
// then written and flushed under one lock. Storage faults first pass a table of last times per
// cause, guarded by a lock of its own.
constexpr std::string_view Prefix = "wirelark-directory: ";

std::mutex logMutex;

} // namespace

void LogLine(std::string_view line)
{
    const std::lock_guard lock(logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Log(const QString &message)
{
    std::string line(Prefix);
    line += message.toStdString();
    line += '\n';
    LogLine(line);
}

void Complain(QTextStream &err, const QString &message)
{
    err << QLatin1String(Prefix.data(), qsizetype(Prefix.size())) << message << '\n';
}

void LogStorageFault(const QString &cause)
{
    static std::mutex mutex;
    static QHash<QString, std::chrono::steady_clock::time_point> lastLogged;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(mutex);
        auto found = lastLogged.find(cause);
        if (found != lastLogged.end() && now - *found < std::chrono::seconds(1))
            return;
        // The causes are few; a table grown past a few hundred is cleared, not searched.
        if (lastLogged.size() > 256)
            lastLogged.clear();
        // Only a fault that gets through renews its time, so a cause repeating every 0.4 seconds
        // is logged at 0, 1.2 and 2.4 seconds instead of falling silent for good.
        lastLogged.insert(cause, now);
    }
    Log(QStringLiteral("storage: ") + cause);
}
