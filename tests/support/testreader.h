// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "controls.h"
#include "core/settings.h"
#include "feeds.h"
#include "session/following.h"
#include "session/readersession.h"
#include "testplatform.h"
#include "window/mainwindow.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>

// A reader of a test's own: a fresh session, followed feeds and window on the stand-in
// desktop, working in a fresh temporary directory, so no saved address or followed feed of
// one test is read by another.
class TestReader
{
public:
    // seed, when given, writes the followed feeds' store before it is opened.
    explicit TestReader(const Settings &settings = Settings{}, bool realNetwork = false,
                        const std::function<void(const QString &storePath)> &seed = {});

    // Whether the temporary directory exists and is the working directory, and the followed
    // feeds' store is open in it.
    bool workDirReady() const { return workDir.ready && storeOpened; }
    // The followed feeds' store, in a temporary directory of its own.
    QString storePath() const;
    // What GO does, also while GO is disabled by a fetch that never ended.
    void fetch(const QString &address);
    // GO is back and the busy pointer is gone.
    bool finished() const;
    // The four result controls hidden, as the load handler leaves them.
    void hideResults();
    // The pieces, joined, come as the answer to the fetch under way, or to a fetch of the
    // address the reader is on (of a news address when it has none).
    void parse(const QStringList &pieces);
    void parse(const QString &text) { parse(QStringList{text}); }
    QStringList entries() const { return Entries(window); }
    // The stand-in client of the latest exchange, unless the network is real.
    FakeClient &client() { return *tp.fake(); }
    bool showsIcon(const QIcon &icon) const { return ShowsIcon(window, icon); }

private:
    // Made current before the window exists; the previous working directory comes back
    // before the temporary one is removed.
    struct WorkDir
    {
        WorkDir();
        ~WorkDir();
        WorkDir(const WorkDir &) = delete;
        WorkDir &operator=(const WorkDir &) = delete;

        QString previous;
        QTemporaryDir dir;
        bool ready = false;
    };

    Platform platformFor(const Settings &settings, bool realNetwork);
    // Opens the store before the window first reads it.
    Following &openedFollowing(const std::function<void(const QString &)> &seed);

    WorkDir workDir;
    // Apart from the working directory, whose files the tests count.
    QTemporaryDir storeDir;
    bool storeOpened = false;

public:
    TestPlatform tp;
    ReaderSession session;
    Following following;
    MainWindow window;
};
