#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the three key tables from docs/keys.txt, each between its marks.

    tools/make_keys.py           rewrites the tables that differ, names them
    tools/make_keys.py --check   changes nothing; fails naming each that differs
    --top DIR                    the tree to work on (the script's own by default)

README.md and host/backends/web/index.html mark their table with
<!-- keys: begin ... --> and <!-- keys: end -->, docs/man/zummarix.1 its list
with .\\" keys: begin ... and .\\" keys: end. Only the lines between the marks
are the tool's; everything around them stays as it is written.
"""
import argparse
import html
import re
import sys
import textwrap
from pathlib import Path

SOURCE = "docs/keys.txt"
FIELDS = ("key", "menu", "english", "does", "only")
CATALOGUE = "po/en.po"  # the English screens' texts, which the English names must match
WHERE = ("page",)  # what "only" may say


class KeysError(Exception):
    pass


def read_rows(path):
    """The records of the data file, each a dict of its fields, in order."""
    rows, row, field = [], {}, None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        where = f"{path}:{number}"
        if line.startswith("#"):
            continue
        if not line.strip():
            if row:
                rows.append(row)
            row, field = {}, None
            continue
        if line[0] == " ":
            if field is None:
                raise KeysError(f"{where}: a continued line with no field above it")
            row[field] += " " + line.strip()
            continue
        name, colon, text = line.partition(":")
        if not colon or name not in FIELDS:
            raise KeysError(f"{where}: not one of the fields {', '.join(FIELDS)}: {line!r}")
        if name in row:
            raise KeysError(f"{where}: a second {name!r} in one record")
        row[name], field = text.strip(), name
    if row:
        rows.append(row)
    for row in rows:
        if not row.get("key") or not row.get("does"):
            raise KeysError(f"{path}: a record without its key or what it does: {row}")
        if row.get("only", "") not in ("",) + WHERE:
            raise KeysError(f"{path}: {row['key']}: only {row['only']!r}, not one of {', '.join(WHERE)}")
    return rows


def check_english(rows, path):
    """Each English menu name as the English screens show it: a row whose
    Hungarian name is a text of the catalogue (with or without its "N. ") has
    that text's translation as its English name."""
    if not path.exists():
        return
    text = path.read_text(encoding="utf-8")
    shown = {}
    for msgid, msgstr in re.findall(r'^msgid "(.*)"\nmsgstr "(.*)"$', text, re.M):
        shown[re.sub(r"^\d\. ", "", msgid)] = re.sub(r"^\d\. ", "", msgstr)
    for row in rows:
        menu = row.get("menu")
        if menu in shown and row.get("english") != shown[menu]:
            raise KeysError(f"{SOURCE}: {row['key']}: English name {row.get('english')!r}, "
                            f"but {CATALOGUE} shows {menu!r} as {shown[menu]!r}")


def quoted(text, left, right):
    return re.sub(r'"([^"]*)"', lambda m: left + m.group(1) + right, text)


# ---- README.md: a Markdown table ------------------------------------------------------

def markdown_cell(text):
    return text.replace("|", "\\|")


def markdown(rows):
    lines = ["", "| key | menu name | in English | meaning |", "|---|---|---|---|"]
    for row in rows:
        if not row.get("only"):
            cells = (row["key"], row.get("menu", ""), row.get("english", ""), row["does"])
            lines.append("|" + "|".join(f" {markdown_cell(c)} " if c else " " for c in cells) + "|")
    return lines + [""]


# ---- The page's Keys dialog: an HTML table ---------------------------------------------

def html_cell(text):
    return quoted(html.escape(text, quote=False), "“", "”")


def page(rows):
    lines = ["  <table>", "    <tr><th>key</th><th>menu name</th><th>in English</th><th>what it does</th></tr>"]
    for row in rows:
        cells = (row["key"], row.get("menu", ""), row.get("english", ""), row["does"])
        # Broken between cells where it can be: a break inside a cell is a
        # newline and an indent in the dialog's text.
        pieces = [f"<td>{html_cell(c)}</td>" for c in cells]
        pieces[-1] += "</tr>"
        made, line = [], "    <tr>"
        for piece in pieces:
            if len(line) + len(piece) > 118 and line.strip() != "<tr>":
                made.append(line)
                line = "      "
            line += piece
        for line in made + [line]:
            lines += textwrap.wrap(line, 118, subsequent_indent="      ", break_long_words=False, break_on_hyphens=False)
    return lines + ["  </table>"]


# ---- The manual page: a .TP list -------------------------------------------------------

# groff's names for the characters the texts use; any other goes by its code.
ROFF_NAMES = {
    "á": r"\('a", "é": r"\('e", "í": r"\('i", "ó": r"\('o", "ú": r"\('u", "ö": r"\(:o", "ü": r"\(:u",
    "Á": r"\('A", "É": r"\('E", "Í": r"\('I", "Ó": r"\('O", "Ú": r"\('U", "Ö": r"\(:O", "Ü": r"\(:U",
    "→": r"\(->", "←": r"\(<-", "↑": r"\(ua", "↓": r"\(da", "×": r"\(mu", "—": r"\(em", "–": r"\(en",
    "“": r"\(lq", "”": r"\(rq",
}


def roff(text):
    out = "".join(ROFF_NAMES.get(c, c if ord(c) < 128 else f"\\[u{ord(c):04X}]") for c in text.replace("\\", r"\e"))
    out = quoted(out, r"\(lq", r"\(rq")
    # Hungarian words are not hyphenated by English rules: \% opens each word with a quote.
    return " ".join("\\%" + word if r"\(lq" in word else word for word in out.split(" "))


def roff_lines(text):
    """Filled text in lines of at most 78 columns, as the rest of the page is written."""
    lines = textwrap.wrap(roff(text), 78, break_long_words=False, break_on_hyphens=False)
    # A line may not open with a control character.
    return ["\\&" + line if line[:1] in (".", "'") else line for line in lines]


def with_menu_name(does, menu, english=""):
    """The menu's name in quotes before the first ':' or ',' outside quotes, else at the end."""
    if not menu:
        return does
    if english:
        menu = f'{menu}" / "{english}'
    inside = False
    for i, c in enumerate(does):
        if c == '"':
            inside = not inside
        elif c in ":," and not inside:
            return f'{does[:i]} ("{menu}"){does[i:]}'
    return f'{does} ("{menu}")'


def manual(rows):
    lines = []
    for row in rows:
        if not row.get("only"):
            keys = row["key"].split(" / ")
            lines += [".TP", ".B " + r"\fR, \fB".join(roff(k) for k in keys)]
            lines += roff_lines(with_menu_name(row["does"], row.get("menu", ""), row.get("english", "")))
    return lines


# ---- The three files and their marks ---------------------------------------------------

HTML_MARKS = (re.compile(r"^\s*<!-- keys: begin\b.*-->\s*$"), re.compile(r"^\s*<!-- keys: end -->\s*$"))
ROFF_MARKS = (re.compile(r'^\.\\" keys: begin\b'), re.compile(r'^\.\\" keys: end\s*$'))
TARGETS = (("README.md", HTML_MARKS, markdown), ("docs/man/zummarix.1", ROFF_MARKS, manual),
           ("host/backends/web/index.html", HTML_MARKS, page))


def rewritten(path, marks, lines):
    """The file's text with the lines between its one pair of marks replaced."""
    text = path.read_text(encoding="utf-8")
    old = text.split("\n")
    begins = [i for i, line in enumerate(old) if marks[0].match(line)]
    ends = [i for i, line in enumerate(old) if marks[1].match(line)]
    if len(begins) != 1 or len(ends) != 1 or ends[0] < begins[0]:
        raise KeysError(f"{path}: not one 'keys: begin' mark followed by one 'keys: end' mark")
    return "\n".join(old[:begins[0] + 1] + lines + old[ends[0]:])


def main(argv):
    ap = argparse.ArgumentParser(description="Writes the key tables from " + SOURCE + ".")
    ap.add_argument("--check", action="store_true", help="change nothing; fail naming each table that differs")
    ap.add_argument("--top", type=Path, default=Path(__file__).resolve().parent.parent, help="the tree to work on")
    args = ap.parse_args(argv)
    check, top = args.check, args.top
    try:
        rows = read_rows(top / SOURCE)
        check_english(rows, top / CATALOGUE)
        # All three made before any is written: a file without its marks leaves the others as they are.
        made = [(name, rewritten(top / name, marks, make(rows))) for name, marks, make in TARGETS]
        drifted = [(name, new) for name, new in made if new != (top / name).read_text(encoding="utf-8")]
        if not check:
            for name, new in drifted:
                (top / name).write_text(new, encoding="utf-8")
    except (KeysError, OSError) as e:
        print(f"make_keys.py: {e}", file=sys.stderr)
        return 2
    for name, _ in drifted:
        if check:
            print(f"make_keys.py: {name} differs from {SOURCE}: run tools/make_keys.py", file=sys.stderr)
        else:
            print(f"make_keys.py: wrote {name}")
    return 1 if check and drifted else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
