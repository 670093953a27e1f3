// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QList>
#include <QString>

// What an item is known by from one fetch to the next: its guid (Atom id), else its link,
// else its title. Each kind has its own prefix, so a guid never meets a link of the same text.
QString ItemKey(const QString &guid, const QString &link, const QString &title);

// Remembers the items of the last fetch of a channel, to mark what is new in the next one.
class ItemMarks
{
public:
    struct Seen
    {
        QString key; // ItemKey
        QString title;
    };

    // For each item of this fetch, whether it is new: not in the last fetch of the same
    // channel, or there with another title. The first fetch of a channel marks nothing, as
    // everything would be new. Then remembers this fetch as the last one.
    QList<bool> markAndRemember(const QString &channel, const QList<Seen> &items);

    // Forgets the channel, so its next fetch counts as its first.
    void forget();

private:
    QString channel;
    bool known = false;
    QHash<QString, QString> titles; // key -> title in the last fetch
};
