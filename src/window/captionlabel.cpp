// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/captionlabel.h"

#include <QPainter>

namespace {

// Shrinks the label's font stepwise until the text fits or the minimum is reached, and paints by
// hand only if the font changed.
constexpr qreal SmallestPoints = 6;
constexpr qreal PointStep = 0.25;

} // namespace

QFont CaptionLabel::FittedFont() const
{
    QFont fitted = font();
    const int room = contentsRect().width();
    // Tests the size after the step, so 6.25 may become 6 but 6 stays, even if too wide. A font
    // sized in pixels reports -1 and is left unchanged.
    while (fitted.pointSizeF() - PointStep >= SmallestPoints &&
           QFontMetricsF(fitted).horizontalAdvance(text()) > room)
        fitted.setPointSizeF(fitted.pointSizeF() - PointStep);
    return fitted;
}

void CaptionLabel::paintEvent(QPaintEvent *event)
{
    const QFont fitted = FittedFont();
    if (fitted == font()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(fitted);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()), text());
}
