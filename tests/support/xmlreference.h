// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

// What an XML reader finds in a well-formed RSS, RDF or Atom document, in the reader's terms:
// the channel's title, description and link (the first of each before the first item), and
// for each of the first 500 items its title, description (Atom: summary, else content) and
// link (Atom: the href of the first link with rel "alternate" or none). Element text is read
// with its child elements' text, as QXmlStreamReader gives it.
struct XmlReference
{
    struct Item
    {
        QString title;
        QString description;
        QString link;
        bool hasLink = false;
    };
    bool wellFormed = false;
    QString channelTitle;
    QString channelDescription;
    QString channelLink;
    QList<Item> items;
};

XmlReference ReadWithXmlReader(const QByteArray &document);

// Where the reader's parse of text (line breaks removed, as the capture leaves it) differs
// from reference, or an empty text. Items must all carry a title.
struct FeedParse;
QString DifferenceFromReference(const XmlReference &reference, const FeedParse &parse);
