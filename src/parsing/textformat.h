// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

// How a feed says a text is to be read. Atom says it with a type attribute; an RSS
// description or title says nothing, and is HTML when it has markup in it.
enum class TextFormat
{
    Plain,
    Html,
    Unstated,
};

// Whether a text is shown as HTML: as the feed states it, else when it has a tag or an
// entity reference in it.
bool ReadsAsHtml(QStringView text, TextFormat format);
