// SPDX-License-Identifier: GPL-3.0-or-later
#include "testplatform.h"

// Builds the set of callbacks through which the reader reaches the desktop, each recording its
// call in this object. They capture this object's address, so it must outlive each Platform made
// here and stay where it is. Platforms from repeated calls share the same records.
Platform TestPlatform::platform()
{
    Platform p;
    p.makeClient = [this](QObject *parent) -> TcpClient * {
        // Decided when a client is made, so a change of realNetwork applies from the next exchange
        // on.
        TcpClient *client = realNetwork
                                ? static_cast<TcpClient *>(new NetworkClient(parent, timeouts, caFile))
                                : static_cast<TcpClient *>(new FakeClient(parent, &log));
        clients << client;
        return client;
    };
    p.startProgram = [this](const QString &program, const QStringList &arguments) {
        programStarts.append({program, arguments});
    };
    p.messageBox = [this](QWidget *, const QString &caption, const QString &text) {
        messages << caption + u'|' + text;
        if (onMessageBox)
            onMessageBox();
    };
    p.beep = [this] {
        ++beeps;
    };
    p.notify = [this](const QString &channel, const QStringList &titles,
                      const std::function<void()> &activated) {
        notices.append({channel, titles});
        activateNotice = activated;
    };
    p.endProgram = [this] {
        ++endRequests;
    };
    return p;
}
