// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// One followed feed as OPML files carry it between readers.
struct OpmlOutline
{
    QString title;
    QString address;  // xmlUrl
    QString siteLink; // htmlUrl
    QString group;    // the folder's title, nested folders joined by " / "; empty outside any
};

// What reading an OPML file came to: the feeds in document order, or why the file was
// refused ("line 12: ...") and no feeds.
struct OpmlRead
{
    QList<OpmlOutline> outlines;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// A file holding more feeds than this is refused rather than followed.
constexpr qsizetype MaxOpmlFeeds = 10000;

// Reads an OPML file (1.0 or 2.0) as readers export them. An outline with an xmlUrl is a
// feed; one without is a folder for the outlines inside it, or is passed over when it holds
// none. Folders inside folders keep the whole path ("Tech / Linux"), so two folders of one
// name in different places stay apart. The first outline of an address wins; later ones are
// dropped. Refused, with the line: XML that is not well formed (an entity expanding without
// bound included), a document that is not <opml> or has no <body>, an xmlUrl that is not an
// http, https or feed: address, folders more than 64 deep, more than MaxOpmlFeeds feeds.
OpmlRead ReadOpml(const QByteArray &bytes);

// An OPML 2.0 document of the feeds, in their order: a feed without a group stays at the top
// level; each group becomes one folder, where its first feed stands, holding all its feeds.
// Characters XML cannot carry are left out.
QByteArray WriteOpml(const QList<OpmlOutline> &outlines, const QString &documentTitle,
                     const QDateTime &created);
