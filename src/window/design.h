// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QStringList>

// Layouts are drawn in twips; 15 twips make one logical pixel, so Qt's device pixel
// ratio scales them on high-DPI screens.
constexpr int Px(int twips)
{
    return twips / 15;
}

constexpr QRect TwipsRect(int left, int top, int width, int height)
{
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

// The window's light blue background.
inline constexpr QRgb LightBlue = 0xFFC0C0FF;

// The colours the windows are drawn to, whatever the desktop's theme: dark text on the light
// blue background and on light boxes and buttons. Setting the background alone would let a
// dark theme put its light text on the light blue. Selections keep the theme's colours.
inline QPalette ReaderPalette(const QPalette &theme)
{
    // Given a button and a window colour, Qt derives the text, base and shading roles of
    // every colour group to suit them. The button colour is the usual light grey.
    QPalette palette(QColor(0xEF, 0xEF, 0xEF), QColor::fromRgb(LightBlue));
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            palette.setBrush(group, role, theme.brush(group, role));
        palette.setColor(group, QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    }
    return palette;
}

// The bold face of captions, with a plain sans-serif face of the same size and weight
// where that font is not installed.
inline QFont CaptionFont(qreal points)
{
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(QFont::Bold);
    return font;
}
