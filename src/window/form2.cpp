// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/form2.h"

#include "window/design.h"

#include <QIcon>
#include <QLabel>

namespace {

// Builds a frameless splash of fixed size from four captions and a stretched icon, placed in twips
// and owned by the window as child widgets. The constructor ends by moving it to the main window's
// position; it does not follow later moves, so PlaceSplash has to run again before another
// showing.
constexpr int IconSide = 32;

QLabel *makeLabel(QWidget *parent, const char *name, const QString &caption, QRect place)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setGeometry(place);
    return label;
}

} // namespace

// A child of the main window, yet a window of its own: it goes when the main window goes.
Form2::Form2(QWidget *mainWindow, const QIcon &picture)
    : QWidget(mainWindow, Qt::SplashScreen | Qt::FramelessWindowHint), mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Wirelark"));
    setFixedSize(Px(5940), Px(6090));
    setPalette(ReaderPalette(palette()));
    setAutoFillBackground(true);

    // The boxes overlap: this one ends at 1920 + 375 = 2295 twips, below the next one's top at
    // 2160, and top alignment keeps their words apart.
    Label2 = makeLabel(this, "Label2", QStringLiteral("Corvanel, Inc."),
                       TwipsRect(1680, 1920, 2775, 375));
    Label2->setFont(CaptionFont(9.75));
    Label1 =
        makeLabel(this, "Label1", QStringLiteral("Wirelark"), TwipsRect(1200, 2160, 3615, 495));
    Label1->setFont(CaptionFont(18));
    Label4 = makeLabel(this, "Label4", QStringLiteral("R S S    N E W S F E E D   R E A D E R"),
                       TwipsRect(1200, 2640, 3615, 375));
    Label4->setFont(CaptionFont(8.25));
    // The literals join at compile time, so WIRELARK_VERSION must itself be a string literal.
    Label3 = makeLabel(this, "Label3", QStringLiteral("Version " WIRELARK_VERSION),
                       TwipsRect(1560, 2880, 2895, 255));

    // The icon's own 32 x 32 image, stretched to the box rather than drawn at its size.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(picture.pixmap(QSize(IconSide, IconSide), 1.0));
    Image1->setScaledContents(true);
    Image1->setGeometry(TwipsRect(2280, 3240, 1200, 945));
    Image1->setAccessibleName(QStringLiteral("Wirelark icon"));

    PlaceSplash();
}

void Form2::PlaceSplash()
{
    // A window's pos() counts its frame, unlike geometry(), so the splash also covers the title
    // bar's corner.
    move(mainWindow->pos());
}
