// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QIcon;
class QLabel;

// The splash window that stands in the main window's place while the reader ends: the
// product, its maker, the version and the program's icon, without border or task-bar entry.
class ExitSplash : public QWidget
{
    Q_OBJECT

public:
    // Takes the place of mainWindow and shows icon, the program's own.
    ExitSplash(QWidget *mainWindow, const QIcon &icon);

    // Puts the splash where the main window's outer top-left corner stands.
    void placeSplash();

private:
    QLabel *makerLabel = nullptr;
    QLabel *productLabel = nullptr;
    QLabel *bannerLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QLabel *iconImage = nullptr;
    QWidget *mainWindow = nullptr;
};
