// SPDX-License-Identifier: GPL-3.0-or-later
#include "commands/commands.h"

#include <QDateTime>

namespace {

// One value per column: tabs and line breaks inside it would start another.
QString Cell(const QString &text)
{
    QString cell = text;
    for (QChar &c : cell) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return cell;
}

QString Time(qint64 milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

int ListSuggestions(Store &store, QTextStream &out, QTextStream &err)
{
    const auto rows = store.pending();
    if (!rows) {
        err << "wirelark-directory: " << store.lastError() << '\n';
        return 1;
    }
    for (const FeedRow &row : *rows) {
        out << row.id << '\t' << row.votes << '\t' << Time(row.firstSeen) << '\t'
            << Time(row.lastSeen) << '\t' << Cell(row.title) << '\t' << Cell(row.address) << '\n';
    }
    return 0;
}

int ListFeeds(Store &store, QTextStream &out, QTextStream &err)
{
    const auto rows = store.listed();
    if (!rows) {
        err << "wirelark-directory: " << store.lastError() << '\n';
        return 1;
    }
    for (const FeedRow &row : *rows)
        out << row.id << '\t' << Cell(row.title) << '\t' << Cell(row.address) << '\n';
    return 0;
}
