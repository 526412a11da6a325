#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes program/dos/strokefont.cpp: the stroked font of the title screen, from
the public-domain Hershey font "futural" (simplex sans serif), with the
accented letters of the DOS code page composed from base letter and accent.

    python3 tools/make_strokefont.py [/usr/share/hershey-fonts/futural.jhf]

Hershey units: x grows right, y grows down; capitals stand from -12 to the
baseline 9, descenders reach 16, brackets -16. Every code page byte that has
no glyph here gets the question mark."""
import os
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FONT = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/hershey-fonts/futural.jhf"
PEN_UP = None


def read_jhf(path):
    """The glyphs of ASCII 32..126 as (left, right, [strokes of (x, y)])."""
    records, pending = [], ""
    for raw in open(path, encoding="ascii").read().split("\n"):
        if not raw.strip() and not pending:
            continue
        pending += raw
        if len(pending) >= 8 + 2 * int(pending[5:8]):
            records.append(pending)
            pending = ""
    glyphs = []
    for rec in records[:95]:
        count = int(rec[5:8])
        left, right = ord(rec[8]) - 82, ord(rec[9]) - 82
        strokes, current = [], []
        body = rec[10:8 + 2 * count]
        for k in range(0, len(body), 2):
            pair = body[k:k + 2]
            if pair == " R":
                if current:
                    strokes.append(current)
                current = []
            else:
                current.append((ord(pair[0]) - 82, ord(pair[1]) - 82))
        if current:
            strokes.append(current)
        glyphs.append((left, right, strokes))
    if len(glyphs) != 95:
        raise SystemExit(f"{path}: expected 95 printable ASCII glyphs")
    return glyphs


def centre(strokes):
    xs = [x for s in strokes for x, _ in s]
    return round((min(xs) + max(xs)) / 2)


def dot(x, y):
    # the shape of the dot over Hershey's own i and j
    return [(x - 1, y), (x, y + 1), (x + 1, y), (x, y - 1), (x - 1, y)]


def acute(cx, capital):
    return [[(cx - 1, -13), (cx + 2, -16)]] if capital else [[(cx - 1, -8), (cx + 2, -12)]]


def dieresis(cx, capital):
    y = -14 if capital else -10
    return [dot(cx - 3, y), dot(cx + 3, y)]


# code page byte: (base letter, accent)
COMPOSED = {
    0x81: ("u", dieresis), 0x82: ("e", acute), 0x84: ("a", dieresis), 0x8E: ("A", dieresis),
    0x8F: ("A", acute), 0x90: ("E", acute), 0x94: ("o", dieresis), 0x99: ("O", dieresis),
    0x9A: ("U", dieresis), 0xA0: ("a", acute), 0xA1: ("i", acute), 0xA2: ("o", acute),
    0xA3: ("u", acute),
}


def main():
    ascii_glyphs = read_jhf(FONT)
    table = {}
    for code in range(32, 127):
        table[code] = ascii_glyphs[code - 32]
    for code, (base, accent) in COMPOSED.items():
        left, right, strokes = ascii_glyphs[ord(base) - 32]
        if base == "i":
            strokes = [s for s in strokes if min(y for _, y in s) > -8]  # drop the dot
        table[code] = (left, right, strokes + accent(centre(strokes), base.isupper()))
    index, points = {}, []
    for code in sorted(table):
        left, right, strokes = table[code]
        first = len(points)
        for n, stroke in enumerate(strokes):
            if n:
                points.append(PEN_UP)
            points.extend(stroke)
        index[code] = (first, len(points) - first, left, right)
    index = [index.get(code, index[ord("?")]) for code in range(256)]
    ys = [p[1] for p in points if p is not PEN_UP]

    out = [
        "// SPDX-License-Identifier: GPL-2.0-or-later",
        "// The stroked font of the title screen: strokes of the Hershey simplex sans",
        "// serif font (\"futural\"), with the accented letters of the DOS code page",
        "// composed from base letter and accent; bytes without a glyph of their own",
        "// share the question mark's. Made by tools/make_strokefont.py from",
        f"// {os.path.basename(FONT)} of Debian's hershey-fonts-data. Do not edit by hand.",
        "//",
        "// The Hershey Fonts were originally created by Dr. A. V. Hershey while",
        "// working at the U. S. National Bureau of Standards.",
        "// The format of the Font data in this distribution was originally created by",
        "// James Hurt, Cognition, Inc., 900 Technology Park Drive, Billerica, MA 01821",
        "// (mit-eddie!ci-dandelion!hurt).",
        "// The data may be used by anyone for any purpose, commercial or otherwise,",
        "// and converted into any format except the one distributed by the U.S. NTIS.",
        '#include "program/dos/strokefont.h"',
        "",
        "// clang-format off",
        f"const int strokeFontTop = {min(ys)};",
        f"const int strokeFontBottom = {max(ys)};",
        "",
        "const int8_t strokePoints[][2] = {",
    ]
    line = []
    for p in points:
        line.append("{-128, 0}" if p is PEN_UP else f"{{{p[0]}, {p[1]}}}")
        if len(line) == 8:
            out.append("    " + ", ".join(line) + ",")
            line = []
    if line:
        out.append("    " + ", ".join(line) + ",")
    out += ["};", "", "const StrokeGlyph strokeGlyphs[256] = {"]
    for code, (first, count, left, right) in enumerate(index):
        shown = chr(code) if 32 < code < 127 and chr(code) != "\\" else ""
        if code in COMPOSED:
            shown = bytes([code]).decode("cp437").replace("Å", "Á")
        out.append(f"    {{{first}, {count}, {left}, {right}}}, // 0x{code:02X} {shown}".rstrip())
    out += ["};", "// clang-format on"]
    path = os.path.join(TOP, "program", "dos", "strokefont.cpp")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(path + ".tmp", path)
    print(f"wrote {path}: {len(points)} points")


if __name__ == "__main__":
    main()
