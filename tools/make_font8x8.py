#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes program/dos/font8x8.cpp: the 256 glyphs of the 8x8 text font, one per
DOS code page byte (437 with A-acute at 0x8F), taken from a Debian console
font through its unicode table.

    python3 tools/make_font8x8.py [/usr/share/consolefonts/Uni2-VGA8.psf.gz]

The byte-to-character mapping is read from program/dos/dostext.cpp so that the
font and the text conversion can never disagree."""
import gzip
import os
import re
import struct
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/consolefonts/Uni2-VGA8.psf.gz"

# The classic pictures of the control range 0x00-0x1F and of 0x7F.
LOW = "\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
DEL = "⌂"
# Where the console font lacks a character, a near twin it has.
TWINS = {"►": "▶", "◄": "◀"}
# Characters no 8-line console font has; drawn here, rows top to bottom.
HAND = {
    "₧": ["11100000", "10010000", "10010100", "11101110", "10000100", "10000100", "10000011", "00000000"],
    "⌐": ["00000000", "00000000", "00000000", "11111100", "11000000", "11000000", "00000000", "00000000"],
    "∞": ["00000000", "00000000", "01101100", "10010010", "10010010", "01101100", "00000000", "00000000"],
    "∩": ["00000000", "01111000", "11001100", "11001100", "11001100", "11001100", "11001100", "00000000"],
    "≡": ["00000000", "11111110", "00000000", "11111110", "00000000", "11111110", "00000000", "00000000"],
}


def read_psf(path):
    """Glyph bitmaps and a code point -> glyph index map of a PSF1/PSF2 font."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    cmap = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        table, pos, glyph, in_seq = data[4 + count * height:], 0, 0, False
        while pos + 1 < len(table) and glyph < count:
            u = struct.unpack_from("<H", table, pos)[0]
            pos += 2
            if u == 0xFFFF:
                glyph, in_seq = glyph + 1, False
            elif u == 0xFFFE:
                in_seq = True
            elif not in_seq:
                cmap.setdefault(u, glyph)
        return height, 8, glyphs, cmap
    if data[:4] == b"\x72\xb5\x4a\x86":
        _, hsize, flags, count, size, height, width = struct.unpack_from("<7I", data, 4)
        glyphs = [data[hsize + i * size:hsize + (i + 1) * size] for i in range(count)]
        if flags & 1:
            table, glyph = data[hsize + count * size:], 0
            for entry in table.split(b"\xff")[:count]:
                for chars in entry.split(b"\xfe")[:1]:
                    for ch in chars.decode("utf-8"):
                        cmap.setdefault(ord(ch), glyph)
                glyph += 1
        return height, width, glyphs, cmap
    raise SystemExit(f"{path}: not a PSF font")


def upper_half():
    src = open(os.path.join(TOP, "program", "dos", "dostext.cpp"), encoding="utf-8").read()
    body = src[src.index("upperHalf[128] = {"):]
    body = body[:body.index("};")]
    items = re.findall(r"U'(\\u[0-9A-Fa-f]{4}|.)'", body)
    if len(items) != 128:
        raise SystemExit("program/dos/dostext.cpp: expected 128 entries in upperHalf")
    return [chr(int(c[2:], 16)) if len(c) > 1 else c for c in items]


def main():
    height, width, glyphs, cmap = read_psf(FONT)
    if height != 8 or width != 8:
        raise SystemExit(f"{FONT}: need an 8x8 font, got {width}x{height}")
    chars = list(LOW) + [chr(c) for c in range(0x20, 0x7F)] + [DEL] + upper_half()
    rows, notes = [], []
    for code, ch in enumerate(chars):
        if ch in HAND:
            bits = [int(r, 2) for r in HAND[ch]]
            notes.append(f"0x{code:02X}")
        elif code == 0 or ch == "\u00a0":
            bits = [0] * 8
        else:
            u = ord(TWINS.get(ch, ch))
            if u not in cmap:
                raise SystemExit(f"{FONT} lacks U+{u:04X} for byte 0x{code:02X}")
            bits = list(glyphs[cmap[u]])
        rows.append((code, ch, bits))

    out = [
        "// SPDX-License-Identifier: GPL-2.0-or-later",
        "// The 8x8 text font: one glyph per DOS code page byte (437, with A-acute",
        "// at 0x8F), eight rows top to bottom, the top bit of a row leftmost.",
        "//",
        f"// Made by tools/make_font8x8.py from {os.path.basename(FONT)} of Debian's",
        "// console-setup fonts, which their copyright file calls public domain by",
        f"// nature. The glyphs at {', '.join(notes)}, which no 8-line console font has,",
        "// are drawn by that script. Do not edit by hand: run the script again.",
        '#include "program/dos/font8x8.h"',
        "",
        "const uint8_t font8x8[256][8] = {",
    ]
    for code, ch, bits in rows:
        shown = ch if ch.isprintable() and ch not in " \\\u00a0" else ""
        shown = f" {shown}" if shown else ""
        out.append("    {" + ", ".join(f"0x{b:02X}" for b in bits) + f"}}, // 0x{code:02X}{shown}")
    out.append("};")
    path = os.path.join(TOP, "program", "dos", "font8x8.cpp")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(path + ".tmp", path)
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
