#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Makes program/intro/strokes.cpp, the point tables of the title screen's two pictures.

Each stroke is drawn here as a polyline of waypoints (relative to its picture's
origin); the script spreads the table's number of points along it, always
hitting every waypoint, and checks every table against the counts and areas the
title screen is built around before it writes anything.

    tools/make_strokes.py                 writes program/intro/strokes.cpp
    tools/make_strokes.py --preview F.pgm also draws both boxes, enlarged 4x

Left picture: a sound wave that comes in from the left, winds itself into a
clef-like curl and runs on to the right. Right picture: a small sound squiggle,
a note, and the note's sound as a ribbon that runs right and folds back.
"""
import math
import sys
from pathlib import Path

LEFT_ORIGIN = (115, 110)
RIGHT_ORIGIN = (368, 114)


def wave(x0, x1, centre, amplitude, period, phase):
    """One point per column of a sine from x0 to x1 (either direction)."""
    step = 1 if x1 >= x0 else -1
    return [(x, math.floor(centre + amplitude * math.sin(2 * math.pi * (x - x0) / period + phase) + 0.5))
            for x in range(x0, x1 + step, step)]


def sink(x0, x1, y0, y1):
    """One point per column from (x0,y0) to (x1,y1), falling ever faster."""
    step = 1 if x1 >= x0 else -1
    n = abs(x1 - x0)
    return [(x, math.floor(y0 + (y1 - y0) * ((x - x0) / (x1 - x0)) ** 2 + 0.5))
            for x in range(x0, x1 + step, step)] if n else [(x0, y0)]


# (points drawn, origin, x range, y range, waypoints)
STROKES = [
    # 1: the wave arriving from the left: down, through its trough, up into the curl
    (38, LEFT_ORIGIN, (17, 50), (22, 42),
     [(19, 35), (19, 36), (19, 37), (18, 38), (18, 39), (17, 40), (17, 41), (18, 42), (20, 42),
      (23, 41), (27, 39), (32, 36), (37, 33), (42, 29), (46, 25), (50, 22)]),
    # 2: up the curl's stem, round its top loop and down its left side
    (35, LEFT_ORIGIN, (41, 61), (8, 29),
     [(51, 21), (51, 16), (52, 12), (54, 9), (57, 8), (60, 9), (61, 12), (60, 15), (57, 18),
      (52, 21), (47, 23), (43, 25), (41, 27), (42, 29)]),
    # 3: the curl's round body, winding in
    (38, LEFT_ORIGIN, (40, 60), (26, 35),
     [(41, 31), (40, 33), (41, 34), (44, 35), (50, 35), (55, 35), (58, 34), (60, 32), (60, 30),
      (58, 27), (54, 26), (49, 26), (46, 27), (45, 29)]),
    # 4: the wave leaves the curl and throws a loop
    (38, LEFT_ORIGIN, (59, 81), (30, 40),
     [(59, 33), (62, 37), (66, 39), (70, 40), (74, 39), (78, 37), (80, 35), (81, 33), (80, 31),
      (78, 30), (75, 30), (72, 31), (70, 33), (70, 35)]),
    # 5: through the loop and on
    (38, LEFT_ORIGIN, (68, 99), (27, 40),
     [(69, 36), (68, 37), (70, 39), (74, 38), (78, 37), (82, 37), (85, 38), (88, 40), (91, 39),
      (94, 35), (96, 30), (98, 27), (99, 28)]),
    # 6: dying away in a flourish
    (28, LEFT_ORIGIN, (100, 118), (22, 31),
     [(100, 29), (102, 31), (105, 31), (108, 28), (111, 24), (114, 22), (116, 23), (118, 25),
      (117, 28), (115, 29), (113, 27), (114, 25)]),
    # 7: a small twist of sound in front of the note
    (29, RIGHT_ORIGIN, (12, 28), (13, 18),
     [(12, 13), (13, 13), (14, 13), (15, 13), (16, 14), (17, 15), (19, 15), (20, 14), (21, 13),
      (23, 13), (24, 14), (25, 15), (27, 15), (28, 16), (27, 18), (25, 18), (24, 17), (23, 16),
      (21, 16), (20, 17), (19, 18), (17, 18), (16, 17)]),
    # 8: the note's stem and flag
    (40, RIGHT_ORIGIN, (55, 67), (6, 28),
     [(55, 27), (58, 28), (60, 28), (61, 26), (61, 6), (62, 8), (64, 10), (66, 12), (67, 15),
      (67, 19), (66, 22)]),
    # 9: the note's head, all the way round
    (36, RIGHT_ORIGIN, (46, 61), (26, 35),
     [(61, 30), (60, 28), (58, 27), (55, 26), (51, 26), (48, 27), (46, 29), (46, 32), (48, 34),
      (51, 35), (55, 35), (58, 34), (60, 33), (61, 31)]),
    # 10..12: the ribbon of sound running right from the head
    (35, RIGHT_ORIGIN, (62, 95), (26, 32), wave(62, 95, 29, 3.4, 17, 0.73)),
    (32, RIGHT_ORIGIN, (96, 127), (28, 32), wave(96, 127, 30, 2.4, 20, 0.0)),
    (31, RIGHT_ORIGIN, (129, 159), (26, 30), wave(129, 159, 28, 2.4, 20, 0.5)),
    # 13: the ribbon folds back at the right
    (31, RIGHT_ORIGIN, (159, 174), (15, 28),
     [(160, 28), (165, 27), (169, 25), (172, 22), (174, 19), (173, 17), (171, 16), (168, 15),
      (163, 15), (159, 15)]),
    # 14, 15: and runs back over the top, sinking at its end
    (31, RIGHT_ORIGIN, (128, 158), (14, 17), wave(158, 128, 15.5, 1.8, 24, -2.5)),
    (28, RIGHT_ORIGIN, (100, 127), (18, 24), sink(127, 100, 18, 24)),
]


def cheb(a, b):
    return max(abs(a[0] - b[0]), abs(a[1] - b[1]))


def trace(waypoints):
    """The 8-connected pixel path through the waypoints, with their places in it."""
    path, marks = [waypoints[0]], [0]
    for a, b in zip(waypoints, waypoints[1:]):
        n = cheb(a, b)
        if n == 0:
            raise SystemExit(f"repeated waypoint {a}")
        for k in range(1, n + 1):
            path.append((math.floor(a[0] + (b[0] - a[0]) * k / n + 0.5),
                         math.floor(a[1] + (b[1] - a[1]) * k / n + 0.5)))
        marks.append(len(path) - 1)
    return path, marks


def spread(waypoints, count):
    """count points of the traced path, every waypoint among them, gaps spread evenly."""
    path, marks = trace(waypoints)
    lengths = [j - i for i, j in zip(marks, marks[1:])]
    need = count - 1
    if len(lengths) > need:
        raise SystemExit(f"{len(waypoints)} waypoints for {count} points")
    if len(path) < count:
        raise SystemExit(f"path of {len(path)} pixels too short for {count} points")
    total = sum(lengths)
    shares = [max(1.0, l * need / total) for l in lengths]
    alloc = [min(l, int(s)) for l, s in zip(lengths, shares)]
    while sum(alloc) < need:
        j = max((k for k in range(len(alloc)) if alloc[k] < lengths[k]),
                key=lambda k: shares[k] - alloc[k])
        alloc[j] += 1
    while sum(alloc) > need:
        j = max((k for k in range(len(alloc)) if alloc[k] > 1), key=lambda k: alloc[k] - shares[k])
        alloc[j] -= 1
    pts = [path[0]]
    for i, l, n in zip(marks, lengths, alloc):
        pts += [path[i + math.floor(k * l / n + 0.5)] for k in range(1, n + 1)]
    return pts, len(path)


def build(draft=False):
    tables, report = [], []
    for number, (count, origin, xr, yr, way) in enumerate(STROKES, 1):
        try:
            pts, pixels = spread(way, count)
        except SystemExit as e:
            if not draft:
                raise SystemExit(f"table {number}: {e}")
            report.append(f"table {number}: {e}")
            pts, pixels = trace(way)[0], 0
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        problems = []
        if len(pts) != count:
            problems.append(f"{len(pts)} points, not {count}")
        if (min(xs), max(xs)) != xr:
            problems.append(f"x {min(xs)}..{max(xs)}, not {xr[0]}..{xr[1]}")
        if (min(ys), max(ys)) != yr:
            problems.append(f"y {min(ys)}..{max(ys)}, not {yr[0]}..{yr[1]}")
        if any(a == b for a, b in zip(pts, pts[1:])):
            problems.append("a point drawn twice in a row")
        report.append(f"table {number}: {count} points from a path of {pixels} pixels"
                      + ("; " + "; ".join(problems) if problems else ""))
        if problems and not draft:
            raise SystemExit(report[-1])
        tables.append((origin, pts))
    return tables, report


def require(condition, message):
    if not condition:
        raise SystemExit(message)


def check_whole(tables):
    first1 = [(19, 35), (19, 36), (19, 37), (18, 38), (18, 39)]
    first7 = [(12, 13), (13, 13), (14, 13), (15, 13), (16, 14)]
    require(tables[0][1][:5] == first1, "table 1 must begin at its fixed points")
    require(tables[6][1][:5] == first7, "table 7 must begin at its fixed points")
    require(tables[10][1][-1][0] == 127 and tables[11][1][0][0] == 129, "11 must run on into 12")
    require(sum((len(p) + 1) * 2 for _, p in tables) == 1046, "1,046 bytes in all")
    require(sum(len(p) for _, p in tables) == 508, "508 points in all")
    for number, (origin, pts) in enumerate(tables, 1):
        left = origin == LEFT_ORIGIN
        for x, y in pts:
            sx, sy = origin[0] + x, origin[1] + y
            inside = (132 <= sx <= 233 and 118 <= sy <= 152) if left else \
                     (380 <= sx <= 542 and 120 <= sy <= 149)
            require(inside, f"table {number}: ({sx},{sy}) outside its picture's area")


def emit(tables, path):
    lines = [
        "// SPDX-License-Identifier: GPL-2.0-or-later",
        "// The title screen's two pictures as point tables. Generated by",
        "// tools/make_strokes.py; change the drawing there, not here.",
        '#include "program/intro/strokes.h"',
        "",
        "// clang-format off",
        "constexpr uint8_t pictureStrokes[pictureStrokesBytes] = {",
    ]
    for number, (_, pts) in enumerate(tables, 1):
        entries = [f"{x},{y}" for x, y in pts] + ["0,0"]
        lines.append(f"    // table {number}")
        row = "   "
        for e in entries:
            piece = f" {e},"
            if len(row) + len(piece) > 100:
                lines.append(row)
                row = "   "
            row += piece
        lines.append(row)
    lines.append("};")
    lines.append("// clang-format on")
    Path(path).write_text("\n".join(lines) + "\n")


def preview(tables, path):
    scale, w, h = 4, 640, 60
    img = [[0] * w for _ in range(h)]
    for left, top, right, bottom in ((90, 111, 270, 157), (370, 111, 550, 157)):
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                inner = left < x < right and top < y < bottom
                ring = x in (left + 1, right - 1) or y in (top + 1, bottom - 1)
                img[y - 105][x] = 0 if (inner and ring) else 255
    for origin, pts in tables:
        for x, y in pts:
            img[origin[1] + y - 105][origin[0] + x] = 0
    with open(path, "wb") as f:
        f.write(f"P5 {w * scale} {h * scale} 255\n".encode())
        for row in img:
            line = bytes(v for v in row for _ in range(scale))
            for _ in range(scale):
                f.write(line)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        tables, report = build(draft=True)
        print("\n".join(report))
        preview(tables, sys.argv[2])
    else:
        tables, _ = build()
        check_whole(tables)
        emit(tables, Path(__file__).resolve().parent.parent / "intro" / "strokes.cpp")
