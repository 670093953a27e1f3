// SPDX-License-Identifier: GPL-3.0-or-later
#include "parsing/itemmarks.h"

// Marks feed items that are new or retitled since the last call, comparing titles under a key
// taken from guid, link or title.
QString ItemKey(const QString &guid, const QString &link, const QString &title)
{
    // The prefixes keep a guid from matching an equal link or title.
    if (!guid.trimmed().isEmpty())
        return QStringLiteral("g ") + guid.trimmed();
    if (!link.trimmed().isEmpty())
        return QStringLiteral("l ") + link.trimmed();
    return QStringLiteral("t ") + title;
}

QList<bool> ItemMarks::markAndRemember(const QString &channelName, const QList<Seen> &items)
{
    // A first call or another channel marks nothing, only remembers.
    const bool sameChannel = known && channelName == channel;
    QList<bool> marks;
    marks.reserve(items.size());
    QHash<QString, QString> now;
    now.reserve(items.size());
    for (const Seen &item : items) {
        bool isNew = false;
        if (sameChannel) {
            const auto before = titles.constFind(item.key);
            isNew = before == titles.constEnd() || *before != item.title;
        }
        marks.append(isNew);
        now.insert(item.key, item.title);
    }
    channel = channelName;
    known = true;
    // Replaced whole, so an item that drops out and later returns counts as new.
    titles = std::move(now);
    return marks;
}

void ItemMarks::forget()
{
    known = false;
    channel.clear();
    titles.clear();
}
