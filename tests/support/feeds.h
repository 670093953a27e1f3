// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "controls.h"
#include "session/readersession.h"
#include "window/mainwindow.h"

#include <QIcon>
#include <QStringList>
#include <QTimer>

// Small feed documents and a way to hand one to the parser as if the server had sent it.
namespace Feeds {

inline QString item(const QString &title, const QString &description, const QString &link)
{
    return QStringLiteral("<title>%1</title><description>%2</description><link>%3</link>")
        .arg(title, description, link);
}

inline QString itemWithoutLink(const QString &title, const QString &description)
{
    return QStringLiteral("<title>%1</title><description>%2</description>").arg(title, description);
}

inline QString itemWithoutTitle(const QString &description, const QString &link)
{
    return QStringLiteral("<description>%1</description><link>%2</link>").arg(description, link);
}

// A feed document with its channel header and the items given.
inline QString document(const QString &channelTitle, const QStringList &items)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>") +
                   channelTitle +
                   QStringLiteral("</title><link>http://news.example/</link>"
                                  "<description>All the news</description>");
    for (const QString &body : items)
        text += QStringLiteral("<item>") + body + QStringLiteral("</item>");
    return text + QStringLiteral("</channel></rss>");
}

// Titles "<prefix> 1" .. "<prefix> n", each with a link of its own.
inline QString numbered(const QString &channelTitle, const QString &prefix, int count)
{
    QStringList items;
    for (int n = 1; n <= count; ++n) {
        const QString title = prefix + u' ' + QString::number(n);
        items << item(title, QStringLiteral("About ") + title,
                      QStringLiteral("http://news.example/") + QString::number(n));
    }
    return document(channelTitle, items);
}

// A whole answer as a server sends it: a status line, a head that names the body's type
// and encoding, the body.
inline QByteArray answer(const QString &body, const QByteArray &status = "200 OK")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=utf-8\r\n\r\n" +
           body.toUtf8();
}

// The new-item alert as the window shows it: the poll timer and the icon.
enum class Cycle
{
    Watching,
    Alerted,
    Paused,
    Broken
};

inline QString nameOf(Cycle cycle)
{
    switch (cycle) {
    case Cycle::Watching:
        return QStringLiteral("Watching");
    case Cycle::Alerted:
        return QStringLiteral("Alerted");
    case Cycle::Paused:
        return QStringLiteral("Paused");
    case Cycle::Broken:
        break;
    }
    return QStringLiteral("no state of the cycle");
}

inline Cycle cycleOf(const MainWindow &window, const ReaderSession &session)
{
    const bool polling = PollTimer(session)->isActive();
    const bool normal = ShowsIcon(window, NormalIcon());
    const bool alert = ShowsIcon(window, AlertIcon());
    if (polling && normal)
        return Cycle::Watching;
    if (!polling && alert)
        return Cycle::Alerted;
    if (!polling && normal)
        return Cycle::Paused;
    return Cycle::Broken;
}

inline void enterCycle(MainWindow &window, ReaderSession &session, Cycle cycle)
{
    window.setWindowIcon(cycle == Cycle::Alerted ? AlertIcon() : NormalIcon());
    if (cycle == Cycle::Watching)
        PollTimer(session)->start();
    else
        PollTimer(session)->stop();
}

} // namespace Feeds

Q_DECLARE_METATYPE(Feeds::Cycle)
