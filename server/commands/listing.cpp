// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commands.h"
#include "log.h"

#include <QDateTime>

namespace {

// One value per column: tabs and line breaks inside it would start another. Other control
// characters and the bidirectional overrides would steer the operator's terminal; they are
// shown as \uXXXX.
QString Cell(const QString &text)
{
    QString cell;
    cell.reserve(text.size());
    // The walk goes by UTF-16 unit. Surrogates match neither test below, so characters outside the
    // basic plane pass through whole.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\n' || u == u'\r') {
            cell += u' ';
            continue;
        }
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        const bool bidi = u == 0x061C || u == 0x200E || u == 0x200F ||
                          (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (control || bidi)
            cell += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else
            cell += c;
    }
    return cell;
}

// Always in UTC, so the output doesn't depend on the time zone of the machine.
QString Time(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

int ListSuggestions(Store &store, QTextStream &out, QTextStream &err)
{
    // A failed read prints only the error, with nothing on out; an empty list prints nothing and
    // still returns 0.
    const auto rows = store.pending();
    if (!rows) {
        Complain(err, rows.failure().cause);
        return 1;
    }
    for (const FeedRow &row : *rows) {
        // Only the title and the address can hold tabs or control characters, so only they go
        // through Cell; the rest are numbers and times.
        out << row.id << '\t' << row.votes << '\t' << Time(row.firstSeen) << '\t'
            << Time(row.lastSeen) << '\t' << Cell(row.title) << '\t' << Cell(row.address) << '\n';
    }
    return 0;
}

int ListFeeds(Store &store, QTextStream &out, QTextStream &err)
{
    const auto rows = store.listed();
    if (!rows) {
        Complain(err, rows.failure().cause);
        return 1;
    }
    for (const FeedRow &row : *rows)
        out << row.id << '\t' << Cell(row.title) << '\t' << Cell(row.address) << '\n';
    return 0;
}
