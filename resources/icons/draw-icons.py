#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the window icons as 16-colour pixel art: the book with the globe
# (normal.png) and the lit bulb (alert.png, alert-16.png). The pictures live
# here as character grids so they can be edited and redrawn without an image
# editor or any module beyond the standard library. Run: python3 draw-icons.py
#
# The book is also the application's icon in the desktop's icon theme: drawn
# from the same grid as a scalable SVG, and rendered from that SVG with
# rsvg-convert (Debian's librsvg2-bin) at the sizes launchers ask for.

import os
import shutil
import struct
import subprocess
import zlib

# The classic 16-colour VGA palette, one letter per colour; "." is transparent.
PALETTE = {
    "k": (0, 0, 0),  # black
    "m": (128, 0, 0),  # maroon
    "g": (0, 128, 0),  # green
    "o": (128, 128, 0),  # olive
    "n": (0, 0, 128),  # navy
    "p": (128, 0, 128),  # purple
    "t": (0, 128, 128),  # teal
    "s": (192, 192, 192),  # silver
    "d": (128, 128, 128),  # grey
    "r": (255, 0, 0),  # red
    "l": (0, 255, 0),  # lime
    "y": (255, 255, 0),  # yellow
    "b": (0, 0, 255),  # blue
    "f": (255, 0, 255),  # fuchsia
    "a": (0, 255, 255),  # aqua
    "w": (255, 255, 255),  # white
}
TRANSPARENT = "."

# An open book seen from the front, a globe in front of its lower left corner.
NORMAL = [
    "................................",
    "................................",
    "................................",
    "................................",
    "...kkk.....................kkk..",
    "..kkwwkkkk.............kkkkwwkk.",
    ".kmkwwwwwwkkkk.....kkkkwwwwwwkmk",
    ".kmkwwwwwwwwwwkk.kkwwwwwwwwwwkmk",
    ".kmkwwwwwwwwwwwskswwwwwwwwwwwkmk",
    ".kmkwdddddddddwskswdddddddddwkmk",
    ".kmkwwwwwwwwwwwskswwwwwwwwwwwkmk",
    ".kmkwdddddddddwskswdddddddddwkmk",
    ".kmkwwwwwwwwwwwskswwwwwwwwwwwkmk",
    ".kmkwddddddwwwwskswdddddddddwkmk",
    ".kmkwwwwwwwwwwwskswwwwwwwwwwwkmk",
    ".kmkwdddddddddwskswddddddwwwwkmk",
    ".kmkwwwwwwwwwwwskswwwwwwwwwwwkmk",
    ".kmkwkkkkkddddwskswdddddddddwkmk",
    ".kmkkaabbbkkwwwskswwwwwwwwwwwkmk",
    ".kkaabggbbbbkwwskswdddddddddwkmk",
    ".kabbglgbbbbbkwskswwwwwwwwwwwkmk",
    ".kabglggggbbbkwskswdddddddwwwkmk",
    "kabbgggggbbgbbkskswwwwwwwwwkkkmk",
    "kabbbgggbbgggbkskswwwwwkkkkssssk",
    "kbbbbbggbgglgbkskswkkkkssssmmmmk",
    "kbbbbbggbbgggnkkkkkssssmmmmmmmmk",
    "kbbbbbbgbbbggnkssssmmmmmmmmkkkkk",
    ".kbbbbbggbbgnkmmmmmmmmmkkkk.....",
    ".kbbbbbbgbbnnkmmmmmkkkk.........",
    "..kbbbbbbbnnkkkkkkk.............",
    "...kknnnnnkk....................",
    ".....kkkkk......................",
]

# A lit light bulb with short rays; the rays get an olive rim so that they
# stay visible on light title bars as well as on dark ones.
ALERT = [
    "...............oo...............",
    "..............oyyo..............",
    "..............oyyo..............",
    "....oo.........oo.........oo....",
    "...oyyo..................oyyo...",
    "....oyyo.....kkkkkk.....oyyo....",
    ".....oyyo..kkyyyyyykk..oyyo.....",
    "......oo..kyywwyyyyyyk..oo......",
    ".........kywwyyyyyyyyyk.........",
    "........kywyyyyyyyyyyyyk........",
    "........kywyyyyyyyyyyyyk........",
    ".oooo..kywyyyyyyyyyyyyyyk..oooo.",
    "oyyyyo.kywyyyyyyyyyyyyyok.oyyyyo",
    "oyyyyo.kyyyyyyyyyyyyyyyok.oyyyyo",
    ".oooo..kyyyyyyyyyyyyyyyok..oooo.",
    ".......kyyyyyyyyyyyyyyook.......",
    "........kyyyyyyyyyyyyyok........",
    "........kyyyyyyyyyyyyook........",
    "......oo.kyyyyyyyyyyook.oo......",
    ".....oyyo.kyyyyyyyyook.oyyo.....",
    "....oyyo...kyyyyyyyok...oyyo....",
    "...oyyo....kyyyyyyook....oyyo...",
    "....oo.....kkkkkkkkkk.....oo....",
    "...........kwssssssdk...........",
    "...........kddddddddk...........",
    "...........kwssssssdk...........",
    "...........kddddddddk...........",
    "...........kwssssssdk...........",
    "............kkkkkkkk............",
    ".............kddddk.............",
    "..............kkkk..............",
    "................................",
]

ALERT_16 = [
    "......oyyo......",
    ".o.....oo.....o.",
    "oyo..kkkkkk..oyo",
    ".oyokyyyyyykoyo.",
    "..okywyyyyyyko..",
    "...kwyyyyyyyk...",
    "oo.kwyyyyyyok.oo",
    "yyokyyyyyyyokoyy",
    "oo..kyyyyyok..oo",
    ".....kyyyok.....",
    ".....kyyyok.....",
    ".....kkkkkk.....",
    ".....kwssdk.....",
    ".....kddddk.....",
    "......kddk......",
    ".......kk.......",
]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def write_png(path, grid):
    """Writes grid as a palette PNG whose index 0 is the transparent colour."""
    width, height = len(grid[0]), len(grid)
    assert all(len(row) == width for row in grid), path
    used = sorted({c for row in grid for c in row} - {TRANSPARENT}, key=list(PALETTE).index)
    letters = [TRANSPARENT] + used
    depth = next(d for d in (1, 2, 4, 8) if len(letters) <= 1 << d)
    per_byte = 8 // depth

    raw = bytearray()
    for row in grid:
        raw.append(0)  # no filter
        indices = [letters.index(c) for c in row]
        indices += [0] * (-len(indices) % per_byte)
        for i in range(0, len(indices), per_byte):
            byte = 0
            for index in indices[i : i + per_byte]:
                byte = (byte << depth) | index
            raw.append(byte)

    plte = bytes([0, 0, 0]) + b"".join(bytes(PALETTE[c]) for c in used)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 3, 0, 0, 0))
    png += chunk(b"PLTE", plte)
    png += chunk(b"tRNS", b"\x00")  # index 0 fully transparent, the rest opaque
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


APP_ID = "com.corvanel.Wirelark"
THEME_SIZES = (16, 24, 32, 48, 64, 128, 256)


def write_svg(path, grid):
    """Writes grid as an SVG of square pixels, one path per colour, runs merged."""
    width, height = len(grid[0]), len(grid)
    paths = []
    for letter in PALETTE:
        runs = []
        for y, row in enumerate(grid):
            x = 0
            while x < width:
                if row[x] != letter:
                    x += 1
                    continue
                start = x
                while x < width and row[x] == letter:
                    x += 1
                runs.append(f"M{start} {y}h{x - start}v1h-{x - start}z")
        if runs:
            colour = "#%02x%02x%02x" % PALETTE[letter]
            paths.append(f'  <path fill="{colour}" d="{"".join(runs)}"/>')
    svg = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" shape-rendering="crispEdges">\n'
        + "\n".join(paths)
        + "\n</svg>\n"
    )
    with open(path, "w", encoding="ascii") as out:
        out.write(svg)


def write_theme_icons(here):
    theme = os.path.join(here, "hicolor")
    scalable = os.path.join(theme, "scalable", "apps", APP_ID + ".svg")
    os.makedirs(os.path.dirname(scalable), exist_ok=True)
    write_svg(scalable, NORMAL)
    if not shutil.which("rsvg-convert"):
        raise SystemExit("rsvg-convert is missing: apt-get install librsvg2-bin")
    for size in THEME_SIZES:
        png = os.path.join(theme, f"{size}x{size}", "apps", APP_ID + ".png")
        os.makedirs(os.path.dirname(png), exist_ok=True)
        subprocess.run(
            ["rsvg-convert", "-w", str(size), "-h", str(size), "-o", png, scalable],
            check=True,
        )


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_png(os.path.join(here, "normal.png"), NORMAL)
    write_png(os.path.join(here, "alert.png"), ALERT)
    write_png(os.path.join(here, "alert-16.png"), ALERT_16)
    write_theme_icons(here)
