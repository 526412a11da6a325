#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Turns a catalogue of translations into the program's own table, in its code
page (run by CMake; no gettext at run time):

    python3 tools/make_texts.py po/zummarix.pot po/en.po englishTexts OUT.cpp

Fails, naming the text, when the catalogue lacks a translation of one of the
template's texts (or marks it fuzzy), when a translation is wider than its
place (the "(room N)" of its msgctxt, in cells of the 8x8 font; for the
stroked font also no wider in the font's own units than the Hungarian), when
it has a character the code page or the font lacks, when the questions'
"(i/n)" does not name the answer keys, or when the title bar's fast-drawing
word is not where the program writes it. Errors are "FILE:LINE: what"."""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---- Catalogues ----------------------------------------------------------------

class Entry:
    def __init__(self, line):
        self.line, self.context, self.msgid, self.msgstr, self.fuzzy = line, None, None, "", False


def unquote(text, where):
    if not (len(text) >= 2 and text[0] == '"' and text[-1] == '"'):
        raise SystemExit(f"{where}: a quoted string was expected")
    out, i, body = [], 0, text[1:-1]
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body) and body[i + 1] in escapes:
            out.append(escapes[body[i + 1]])
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def read_catalogue(path):
    """The entries of a .po or .pot file, header and obsolete entries left out."""
    entries, current, field = [], None, None
    flags = False
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, raw in enumerate(lines, 1):
        line = raw.strip()
        where = f"{path}:{number}"
        if not line:
            current, field, flags = None, None, False
            continue
        if line.startswith("#~"):
            continue
        if line.startswith("#,"):
            flags = flags or "fuzzy" in line
            continue
        if line.startswith("#"):
            continue
        keyword, _, rest = line.partition(" ")
        if keyword in ("msgctxt", "msgid", "msgstr"):
            if current is None or keyword == "msgctxt" or (keyword == "msgid" and current.msgid is not None):
                current = Entry(number)
                current.fuzzy = flags
                entries.append(current)
            field = {"msgctxt": "context", "msgid": "msgid", "msgstr": "msgstr"}[keyword]
            setattr(current, field, unquote(rest, where))
        elif line.startswith('"') and current is not None and field:
            setattr(current, field, getattr(current, field) + unquote(line, where))
        else:
            raise SystemExit(f"{where}: cannot read this line of the catalogue")
    return [e for e in entries if e.msgid]


# ---- The code page and the fonts --------------------------------------------------

def code_page():
    """Unicode character -> code page byte, from program/dos/dostext.cpp."""
    text = open(os.path.join(TOP, "program", "dos", "dostext.cpp"), encoding="utf-8").read()
    upper = re.findall(r"U'(\\u[0-9A-Fa-f]{4}|.)'", text.split("upperHalf[128]", 1)[1])
    assert len(upper) >= 128, "dostext.cpp's table was not found"
    page = {chr(c): c for c in range(32, 127)}
    for i, ch in enumerate(upper[:128]):
        page[chr(int(ch[2:], 16)) if ch.startswith("\\u") else ch] = 0x80 + i
    return page


def font8x8_glyphs():
    """The bytes the 8x8 font draws something for."""
    text = open(os.path.join(TOP, "program", "dos", "font8x8.cpp"), encoding="utf-8").read()
    rows = re.findall(r"\{((?:0x[0-9A-F]{2}, ){7}0x[0-9A-F]{2})\}, // 0x([0-9A-F]{2})", text)
    return {int(b, 16) for r, b in rows if any(int(v, 16) for v in r.split(", "))}


def stroke_glyphs():
    """Byte -> the stroked font's advance, for the bytes that have a glyph of their own."""
    text = open(os.path.join(TOP, "program", "dos", "strokefont.cpp"), encoding="utf-8").read()
    rows = re.findall(r"\{(\d+), (\d+), (-?\d+), (-?\d+)\}, // 0x([0-9A-F]{2})", text)
    glyphs = {int(b, 16): (int(first), int(right) - int(left)) for first, _, left, right, b in rows}
    fallback = glyphs[ord("?")][0]
    return {b: advance for b, (first, advance) in glyphs.items() if first != fallback or b == ord("?")}


# ---- Checking and writing ---------------------------------------------------------

ROOM = re.compile(r"\(room (\d+)\)")


def c_bytes(data):
    return '"' + "".join(chr(b) if 32 <= b < 127 and chr(b) not in '"\\?' else f"\\x{b:02X}\"\"" for b in data) + '"'


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: make_texts.py TEMPLATE.pot LANG.po TABLE-NAME OUT.cpp")
    pot_path, po_path, table, out_path = sys.argv[1:]
    page, cells8, strokes = code_page(), font8x8_glyphs(), stroke_glyphs()
    template = read_catalogue(pot_path)
    translations = {(e.context, e.msgid): e for e in read_catalogue(po_path)}
    errors, pairs, by_id = [], [], {}

    def encode(text, where, stroked):
        out = bytearray()
        for ch in text:
            b = page.get(ch)
            if b is None:
                errors.append(f"{where}: {ch!r} is not in the program's code page")
                continue
            if ch != " " and b not in cells8:
                errors.append(f"{where}: the 8x8 font has no glyph for {ch!r}")
            if stroked and ch != " " and b not in strokes:
                errors.append(f"{where}: the title's stroked font has no glyph for {ch!r}")
            out.append(b)
        return bytes(out)

    for t in template:
        entry = translations.get((t.context, t.msgid))
        if entry is None or not entry.msgstr or entry.fuzzy:
            how = "has no translation of" if entry is None or not entry.msgstr else "marks as fuzzy"
            where = f"{po_path}:{entry.line}" if entry else po_path
            errors.append(f'{where}: {how} "{t.msgid}" ({t.context})')
            continue
        where = f'{po_path}:{entry.line}: "{entry.msgstr}"'
        stroked = "stroked font" in t.context
        hungarian = encode(t.msgid, f"{pot_path}:{t.line}", stroked)
        shown = encode(entry.msgstr, where, stroked)
        room = int(ROOM.search(t.context).group(1)) if ROOM.search(t.context) else len(t.msgid)
        if len(entry.msgstr) > room:
            errors.append(f'{where} is {len(entry.msgstr)} cells wide, the place of "{t.msgid}" holds {room}')
        if stroked:
            width = sum(strokes.get(b, 0) for b in shown)
            hungarian_width = sum(strokes.get(b, 0) for b in hungarian)
            if width > hungarian_width:
                errors.append(f"{where} is {width} units wide in the stroked font, its place {hungarian_width}")
        if t.msgid in by_id and by_id[t.msgid][1] != shown:
            errors.append(f'{where}: "{t.msgid}" is translated twice, differently '
                          f"({by_id[t.msgid][0]}): the program finds a text by its Hungarian words")
        by_id.setdefault(t.msgid, (t.context, shown))
        pairs.append((t.msgid, entry.msgstr, hungarian, shown, where))

    text_of = {msgid: msgstr for msgid, msgstr, *_ in pairs}
    # The answer keys, and the questions that name them.
    yes, no = text_of.get("i"), text_of.get("n")
    if yes is not None and no is not None:
        for key in (yes, no):
            if not re.fullmatch(r"[a-z]", key):
                errors.append(f'{po_path}: the answer key "{key}" must be one letter a-z')
        if yes == no:
            errors.append(f'{po_path}: yes and no are both answered by "{yes}"')
        for msgid, msgstr, _, _, where in pairs:
            if "(i/n)" in msgid and f"({yes}/{no})" not in msgstr:
                errors.append(f"{where} must name its answer keys as ({yes}/{no})")
    # The title bar: the program writes the state's word at cell 63 and clears
    # as many cells as the longer word has.
    on, off = text_of.get("be"), text_of.get("ki")
    for msgid, msgstr, _, _, where in pairs:
        if msgid.startswith("ZUMMARIX v2.50       VIRKA-LAB") and on is not None and off is not None:
            if msgstr[63:63 + len(on)] != on:
                errors.append(f'{where} must have the fast-drawing word "{on}" at cell 63')
            elif msgstr[63 + len(on):63 + max(len(on), len(off))].strip():
                errors.append(f'{where}: the word "{off}" would wipe what follows "{on}"')

    if errors:
        sys.exit("\n".join(errors))
    lines = [
        "// SPDX-License-Identifier: GPL-2.0-or-later",
        f"// Made by tools/make_texts.py from {os.path.basename(po_path)}: do not edit.",
        '#include "program/dos/language.h"',
        "",
        "// clang-format off",
        f"const TextPair {table}[] = {{",
    ]
    lines += [f"    {{{c_bytes(h)}, {c_bytes(s)}}}," for _, _, h, s, _ in pairs]
    lines += ["};", f"const std::size_t {table}Count = {len(pairs)};", "// clang-format on", ""]
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
