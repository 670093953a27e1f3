// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "controls.h"
#include "core/settings.h"
#include "feeds.h"
#include "session/readersession.h"
#include "testplatform.h"
#include "window/mainwindow.h"

#include <QString>
#include <QTemporaryDir>

// A reader of a test's own: a fresh session and its window on the stand-in desktop, working
// in a fresh temporary directory, so no saved address of one test is read by another.
class TestReader
{
public:
    explicit TestReader(const Settings &settings = Settings{}, bool realNetwork = false);

    // Whether the temporary directory exists and is the working directory.
    bool workDirReady() const { return workDir.ready; }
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

    WorkDir workDir;

public:
    TestPlatform tp;
    ReaderSession session;
    MainWindow window;
};
