// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform.h"
#include "fakeclient.h"
#include "retrieval/networkclient.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

// Stand-ins for the desktop: records what the reader starts, shows and sounds.
// By default each exchange gets a FakeClient; set realNetwork for the real client.
struct TestPlatform
{
    struct ProgramStart
    {
        QString program;
        QStringList arguments;
    };

    QList<ProgramStart> programStarts;
    QStringList messages; // "caption|text"
    int beeps = 0;
    struct Notice
    {
        QString channel;
        QStringList titles;
    };
    QList<Notice> notices;
    // What picking the last notice would do.
    std::function<void()> activateNotice;
    int endRequests = 0;
    bool realNetwork = false;
    // For the real client.
    ClientTimeouts timeouts;
    QString caFile;
    // Every client made, the latest last; a client gone is null.
    QList<QPointer<TcpClient>> clients;
    ClientLog log;
    // Runs while the message box would be open.
    std::function<void()> onMessageBox;

    // The stand-in client made last, null when there is none or it is gone.
    FakeClient *fake() const
    {
        return clients.isEmpty() ? nullptr : qobject_cast<FakeClient *>(clients.last().data());
    }

    Platform platform();
};
