// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// A label for a one-line caption. Where the font in use is wider than the face the window
// was laid out for, it draws the caption a little smaller instead of cutting it off.
class CaptionLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The font the caption is drawn in: the label's own, or a smaller one that fits.
    QFont FittedFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
