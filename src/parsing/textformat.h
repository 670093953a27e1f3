// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How a feed says a text is to be read. Atom says it with a type attribute; an RSS
// description or title says nothing, and is HTML when it has markup in it.
enum class TextFormat
{
    Plain,
    Html,
    Unstated,
};
