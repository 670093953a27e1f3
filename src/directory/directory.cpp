// The feed directory server: its feed list and suggestions of the current feed.

#include "directory/directory.h"

#include "window/form1.h"

QString Form1::DirectoryListAddress() const
{
    return QStringLiteral("http://") + settings.DirectoryHost + QStringLiteral("/feedlist.xml");
}

QString Form1::DirectoryRequestAddress() const
{
    return QStringLiteral("http://") + settings.DirectoryHost + QStringLiteral("/feedlist.php");
}

void Form1::LoadDirectory() {}

void Form1::SuggestFeed() {}
