#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes po/zummarix.pot, the catalogue template, from the program's texts.

    python3 tools/extract_texts.py           # write po/zummarix.pot
    python3 tools/extract_texts.py --check   # fail when it differs (CTest)
    --top DIR                                # the tree to work on (the script's own by default)

A text is a dos("...") literal in program/. Each one says where it is shown
in a comment that opens with "text:", at the end of its line or on the line
just above it:

    constexpr auto menu2 = dos("2. Hangerö"); // text: main screen, menu entry of key 2

That comment becomes the entry's msgctxt, with the room the translation has
appended: "(room N)" in the comment itself, or else the Hungarian text's
width in cells. "text: none, WHY" keeps a literal out of the catalogue (a
name, a number). A literal with neither stops this tool, so a new text can
never be left untranslated unseen."""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if "--top" in sys.argv[1:-1]:
    TOP = os.path.abspath(sys.argv[sys.argv.index("--top") + 1])
POT = os.path.join(TOP, "po", "zummarix.pot")

LITERAL = re.compile(r'\bdos\(\s*"((?:[^"\\]|\\.)*)"\s*\)')
NOTE = re.compile(r"//\s*text:\s*(.*?)\s*$")
ROOM = re.compile(r"\(room \d+\)")

HEADER = '''# SPDX-License-Identifier: GPL-2.0-or-later
# The texts of ZUMMARIX's screens, in Hungarian as the original has them.
# Made by tools/extract_texts.py from the dos("...") texts in program/; do not
# edit by hand. Each msgctxt says where the text is shown and how many cells
# of the 8x8 font its place holds: a translation may be shorter, never longer.
# How to add a language: po/README.md.
msgid ""
msgstr ""
"Project-Id-Version: zummarix 1.0.0\\n"
"Report-Msgid-Bugs-To: \\n"
"Language-Team: none\\n"
"Language: \\n"
"MIME-Version: 1.0\\n"
"Content-Type: text/plain; charset=UTF-8\\n"
"Content-Transfer-Encoding: 8bit\\n"
'''


def sources():
    for folder, dirs, files in os.walk(os.path.join(TOP, "program")):
        dirs.sort()
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(folder, name)


def unescape(text):
    return text.replace('\\"', '"').replace("\\\\", "\\")


def po_quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def extract():
    """(msgctxt, msgid) -> references, in the order first met; errors."""
    entries, errors = {}, []
    for path in sources():
        rel = os.path.relpath(path, TOP)
        with open(path, encoding="utf-8") as f:
            source = f.read()
        lines = source.split("\n")
        # A literal may stand on the line after its dos( (clang-format puts it
        # there): its comment is then at the end of the literal's last line.
        for match in LITERAL.finditer(source):
            number = source.count("\n", 0, match.start()) + 1
            last = source.count("\n", 0, match.end()) + 1
            line_start = source.rfind("\n", 0, match.start()) + 1
            if "//" in source[line_start:match.start()]:
                continue  # in a comment
            line = lines[last - 1]
            after = line[match.end() - (source.rfind("\n", 0, match.end()) + 1):]
            note = NOTE.search(after) or (NOTE.match(lines[number - 2].strip()) if number > 1 else None)
            if not note:
                errors.append(f'{rel}:{number}: dos("{match.group(1)}") has no "// text:" comment '
                              "saying where it is shown (or \"text: none, why\")")
                continue
            context = note.group(1)
            if context.startswith("none"):
                continue
            text = unescape(match.group(1))
            if not ROOM.search(context):
                context += f" (room {len(text)})"
            entries.setdefault((context, text), []).append(rel)
    return entries, errors


def template(entries):
    out = [HEADER + "\n"]
    for (context, text), refs in entries.items():
        out.append("#: " + " ".join(dict.fromkeys(refs)) + "\n")
        out.append(f"msgctxt {po_quote(context)}\nmsgid {po_quote(text)}\nmsgstr \"\"\n\n")
    return "".join(out).rstrip("\n") + "\n"


def main():
    entries, errors = extract()
    if errors:
        sys.exit("\n".join(errors))
    text = template(entries)
    if "--check" in sys.argv[1:]:
        with open(POT, encoding="utf-8") as f:
            if f.read() != text:
                sys.exit("po/zummarix.pot differs from the program's texts: run tools/extract_texts.py, "
                         "then msgmerge --update po/LANG.po po/zummarix.pot for each language")
        print(f"po/zummarix.pot holds the program's {len(entries)} texts")
        return
    with open(POT, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"po/zummarix.pot: {len(entries)} texts")


if __name__ == "__main__":
    main()
