// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QIcon;
class QLabel;

// The splash window that stands in the main window's place while the reader ends: the
// product, its maker, the version and the program's icon, without border or task-bar entry.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    // Takes the place of mainWindow and shows picture, the program's own icon.
    Form2(QWidget *mainWindow, const QIcon &picture);

    // Puts the splash where the main window's outer top-left corner stands.
    void PlaceSplash();

private:
    QLabel *Label2 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Image1 = nullptr;
    QWidget *mainWindow = nullptr;
};
