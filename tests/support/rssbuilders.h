// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// One item element; a null part is left out altogether.
inline QString item(const QString &title, const QString &description = {},
                    const QString &link = {})
{
    QString text = QStringLiteral("<item>");
    if (!title.isNull())
        text += QStringLiteral("<title>") + title + QStringLiteral("</title>");
    if (!description.isNull())
        text += QStringLiteral("<description>") + description + QStringLiteral("</description>");
    if (!link.isNull())
        text += QStringLiteral("<link>") + link + QStringLiteral("</link>");
    return text + QStringLiteral("</item>");
}

// A feed document on one line, as the parser reads an answer once its lines are joined.
inline QString rss(const QString &channelTitle, const QString &items)
{
    QString header;
    if (!channelTitle.isNull())
        header = QStringLiteral("<title>") + channelTitle + QStringLiteral("</title>");
    return QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>") + header +
           QStringLiteral("<link>http://example.org/</link><description>All the news</description>") +
           items + QStringLiteral("</channel></rss>");
}
