#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# tools/make_texts.py, which the build runs on each catalogue: the tree's own
# passes and gives a pair for every text of the template; a catalogue spoilt
# one way at a time stops it with a message that names the text and its line.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
make_texts() { python3 "$top/tools/make_texts.py" "$top/po/zummarix.pot" "$1" englishTexts "$work/out.cpp"; }

make_texts "$top/po/en.po" || fail "the tree's own catalogue was refused"
texts=$(grep -c '^msgid "..*"' "$top/po/zummarix.pot")
pairs=$(grep -c '^    {"' "$work/out.cpp")
[ "$pairs" -eq "$texts" ] || fail "$texts texts in the template, $pairs pairs in the table"
grep -qF '{"2. Hanger\x94""", "2. Volume"},' "$work/out.cpp" || fail "Volume's entry is not in the code page: $(grep Volume "$work/out.cpp")"

# Each case: a sed script that spoils po/en.po, and what the message must say.
cases=(
  's/^msgstr "2. Volume"$/msgstr ""/'
  'po/en.po:[0-9]+: has no translation of "2. Hangerö" \(main screen, menu entry of key 2 \(room 10\)\)'

  '/^msgctxt "main screen, menu entry of key 2 /i #, fuzzy'
  'po/en.po:[0-9]+: marks as fuzzy "2. Hangerö"'

  's/^msgstr "2. Volume"$/msgstr "2. Loudness!"/'
  'po/en.po:[0-9]+: "2. Loudness!" is 12 cells wide, the place of "2. Hangerö" holds 10'

  's/^msgstr "Tuning"$/msgstr "Tuning €"/'
  'po/en.po:[0-9]+: "Tuning €": .€. is not in the program.s code page'

  's/^msgstr "A VIRKA-LAB program: /msgstr "A VIRKA-LAB Çprogram: /'
  'the title.s stroked font has no glyph for .Ç.'

  's/^msgstr "A VIRKA-LAB program: cut, mix, shape your sounds as you like"$/msgstr "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"/'
  'units wide in the stroked font, its place 1050'

  's/^msgstr "Shall I do it ? (y\/n)"$/msgstr "Shall I do it ? (i\/n)"/'
  '"Shall I do it \? \(i/n\)" must name its answer keys as \(y/n\)'

  's/^msgstr "y"$/msgstr "yes"/'
  'the answer key "yes" must be one letter a-z'

  's/Fast drawing: on"$/Fast drawing:  on"/'
  'must have the fast-drawing word "on" at cell 63'

  's/^msgstr "off"$/msgstr "offline"/; s/Fast drawing: on"$/Fast drawing: on >"/'
  'the word "offline" would wipe what follows "on"'
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
  sed -e "${cases[i]}" "$top/po/en.po" >"$work/en.po"
  cmp -s "$work/en.po" "$top/po/en.po" && fail "case $((i / 2 + 1)): the sed script changed nothing"
  status=0
  (cd "$work" && mkdir -p po && cp en.po po/en.po && make_texts po/en.po) 2>"$work/err" || status=$?
  [ "$status" -ne 0 ] || fail "case $((i / 2 + 1)) (${cases[i]}) was accepted"
  grep -qE "${cases[i + 1]}" "$work/err" || fail "case $((i / 2 + 1)): expected /${cases[i + 1]}/, got: $(cat "$work/err")"
done
# tools/extract_texts.py on a scratch copy of program/: a new text with its
# "// text:" comment is one more entry, with its room; one without stops it.
mkdir -p "$work/tree/po" && cp -r "$top/program" "$work/tree/" && cp "$top/po/zummarix.pot" "$work/tree/po/"
extract() { python3 "$top/tools/extract_texts.py" --top "$work/tree" "$@"; }
extract --check >/dev/null || fail "the scratch copy's template drifted"
printf 'constexpr auto probe = dos("Próba"); // text: main screen, a probe\n' >>"$work/tree/program/screen/widgets.cpp"
status=0
extract --check 2>"$work/err" || status=$?
[ "$status" -ne 0 ] && grep -q "differs from the program's texts" "$work/err" || fail "a new text did not drift: $status"
extract >/dev/null
grep -A1 -xF 'msgctxt "main screen, a probe (room 5)"' "$work/tree/po/zummarix.pot" | grep -qxF 'msgid "Próba"' ||
  fail "the new text is not in the template with its room"
printf 'constexpr auto bare = dos("Csupasz");\n' >>"$work/tree/program/screen/widgets.cpp"
status=0
extract 2>"$work/err" || status=$?
[ "$status" -ne 0 ] && grep -q 'program/screen/widgets.cpp:[0-9]*: dos("Csupasz") has no "// text:" comment' "$work/err" ||
  fail "a text without its comment: $status, $(cat "$work/err")"
echo "make_texts.py makes the table of a good catalogue and names what spoils a bad one"
