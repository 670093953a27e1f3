// SPDX-License-Identifier: GPL-3.0-or-later
// The feed directory server: its feed list and suggestions of the current feed.

#include "directory/directory.h"

#include "core/pumpedwait.h"
#include "core/tcpclient.h"
#include "window/form1.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>

namespace {

// Long enough for the directory to take the request before the reader goes on.
constexpr double DirectoryWaitSeconds = 1.0;

} // namespace

QString EncodeQueryValue(const QString &value)
{
    // Qt's locale encoding on Linux is UTF-8, where every byte of a multi-byte character is
    // at least 0x80: none of them can pass as an unreserved ASCII character.
    QStringEncoder encoder(QStringEncoder::System);
    const QByteArray bytes = encoder.encode(value);
    return QString::fromLatin1(bytes.toPercentEncoding());
}

void Form1::LoadDirectory()
{
    Command3->setText(QStringLiteral("please wait"));
    Command3->setEnabled(false);
    // The connect handler asks for whatever address stands here when the connection opens.
    Text1->setText(DirectoryRequestAddress(settings));
    Winsock1->Close();
    ConnectClient(DirectoryRequestAddress(settings));
    PumpedWait(DirectoryWaitSeconds);
    Text1->setText(DirectoryListAddress(settings));
    StartFetch();
    Command3->setText(QStringLiteral("get news list"));
    Command3->setEnabled(true);
}

void Form1::SuggestFeed()
{
    const QString userAddress = Text1->text();
    Command4->setText(QStringLiteral("sending..."));
    Command4->setEnabled(false);
    Text1->setText(QStringLiteral("http://") + settings.DirectoryHost +
                   QStringLiteral("/feedadd.php?T=") + EncodeQueryValue(State.kept.channelTitle) +
                   QStringLiteral("&D=") + EncodeQueryValue(State.ChannelDescription) +
                   QStringLiteral("&L=") + EncodeQueryValue(State.ChannelAddress));
    // A fetch or poll still under way would keep the client from connecting; the fetch
    // below starts the user's feed anew anyway.
    if (!Winsock1->IsIdle())
        Winsock1->Close();
    ConnectClient(Text1->text());
    PumpedWait(DirectoryWaitSeconds);
    platform.messageBox(this, QStringLiteral("Wirelark"),
                        QStringLiteral("Thank you for your submission!"));
    Text1->setText(userAddress);
    StartFetch();
    // The next tick of the poll timer enables the button again.
    Command4->setText(QStringLiteral("suggest current feed"));
}
