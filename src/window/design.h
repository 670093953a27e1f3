#pragma once

#include <QFont>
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
