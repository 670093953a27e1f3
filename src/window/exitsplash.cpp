// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/exitsplash.h"

#include "window/design.h"

#include <QIcon>
#include <QLabel>

namespace {

// Builds a fixed-size window of plain-text labels and a stretched icon, placed by twips converted
// to pixels, and sets it at the main window's position. The constructor lays everything out once
// and ends by calling placeSplash, which can be called again when the main window has moved since.
constexpr int IconSide = 32;

QLabel *makeSplashLabel(QWidget *parent, const char *name, const QString &caption, QRect place)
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
ExitSplash::ExitSplash(QWidget *mainWindow, const QIcon &icon)
    : QWidget(mainWindow, Qt::SplashScreen | Qt::FramelessWindowHint), mainWindow(mainWindow)
{
    setObjectName(QStringLiteral("exitSplash"));
    setWindowTitle(QStringLiteral("Wirelark"));
    // 5940 by 6090 twips make 396 by 406 logical pixels.
    setFixedSize(Px(5940), Px(6090));
    setPalette(ReaderPalette(palette()));
    setAutoFillBackground(true);

    makerLabel = makeSplashLabel(this, "makerLabel", QStringLiteral("Corvanel, Inc."),
                                 TwipsRect(1680, 1920, 2775, 375));
    makerLabel->setFont(CaptionFont(9.75));
    productLabel = makeSplashLabel(this, "productLabel", QStringLiteral("Wirelark"),
                                   TwipsRect(1200, 2160, 3615, 495));
    productLabel->setFont(CaptionFont(18));
    bannerLabel = makeSplashLabel(this, "bannerLabel",
                                  QStringLiteral("R S S    N E W S F E E D   R E A D E R"),
                                  TwipsRect(1200, 2640, 3615, 375));
    bannerLabel->setFont(CaptionFont(8.25));
    // The version is joined to the text by the compiler, so WIRELARK_VERSION must be a string
    // literal. This label keeps the default font.
    versionLabel =
        makeSplashLabel(this, "versionLabel", QStringLiteral("Version " WIRELARK_VERSION),
                        TwipsRect(1560, 2880, 2895, 255));

    // The icon's own 32 x 32 image, stretched to the box rather than drawn at its size.
    iconImage = new QLabel(this);
    iconImage->setObjectName(QStringLiteral("iconImage"));
    // The ratio of 1.0 asks for 32 device pixels even on a high-DPI screen; the label then scales
    // them to its box of 80 by 63 logical pixels, without keeping the proportions.
    iconImage->setPixmap(icon.pixmap(QSize(IconSide, IconSide), 1.0));
    iconImage->setScaledContents(true);
    iconImage->setGeometry(TwipsRect(2280, 3240, 1200, 945));
    iconImage->setAccessibleName(QStringLiteral("Wirelark icon"));

    placeSplash();
}

void ExitSplash::placeSplash()
{
    // pos() counts the main window's frame, and this window has none, so the two outer corners
    // coincide.
    move(mainWindow->pos());
}
