#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# tools/make_keys.py on a scratch copy of the tree's key tables: --check names
# exactly the file that drifted and changes nothing, a rewrite gives the table
# back as it was, what lies outside the marks is left alone, and a row added
# to docs/keys.txt reaches the three (a page-only row the page alone); an
# English name that is not what po/en.po shows stops it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
files=(README.md docs/man/zummarix.1 host/backends/web/index.html)
for f in docs/keys.txt po/en.po "${files[@]}"; do
  mkdir -p "$work/tree/$(dirname "$f")" && cp "$top/$f" "$work/tree/$f"
done
cp -r "$work/tree" "$work/original"
keys() { python3 "$top/tools/make_keys.py" --top "$work/tree" "$@"; }
same_as_original() { diff -r "$work/original" "$work/tree" >/dev/null; }

keys --check 2>"$work/err" || fail "the tree's own tables drift: $(cat "$work/err")"

# One row of each file's table changed by hand (the Reverse row is in all three).
for f in "${files[@]}"; do
  sed -i '/keys: begin/,/keys: end/s/backwards, after/forwards, after/' "$work/tree/$f"
  cmp -s "$work/tree/$f" "$work/original/$f" && fail "$f: the fixture changed nothing"
  status=0
  keys --check 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$f drifted, --check gave $status"
  grep -q "$f differs" "$work/err" || fail "$f drifted, --check said: $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$f drifted, --check named more: $(cat "$work/err")"
  grep -q "forwards, after" "$work/tree/$f" || fail "--check rewrote $f"
  keys >/dev/null || fail "the rewrite of $f failed"
  same_as_original || fail "the rewrite did not give $f back as it was"
done

# Outside the marks a file is its writer's.
sed -i 's/^\(Everything is in Hungarian\)/\1, still,/' "$work/tree/README.md"
grep -q "Hungarian, still," "$work/tree/README.md" || fail "the edit outside the marks did not take"
keys --check 2>"$work/err" || fail "a change outside the marks counted as drift: $(cat "$work/err")"
cp "$work/original/README.md" "$work/tree/README.md"

# A new row in the source: the three drift, and a page-only one reaches only the page.
printf '\nkey: F9\nmenu: Próba\nenglish: Trial\ndoes: try "this"\n\nkey: F11\ndoes: only the page\nonly: page\n' \
  >>"$work/tree/docs/keys.txt"
status=0
keys --check 2>"$work/err" || status=$?
[ "$status" -eq 1 ] && [ "$(grep -c differs "$work/err")" -eq 3 ] || fail "a new row: $status, $(cat "$work/err")"
keys >/dev/null
grep -qF '| F9 | Próba | Trial | try "this" |' "$work/tree/README.md" || fail "README lacks the new row"
grep -qF '<tr><td>F9</td><td>Próba</td><td>Trial</td><td>try “this”</td></tr>' "$work/tree/host/backends/web/index.html" ||
  fail "the page lacks the new row"
man_row=$(cat <<'ROW'
try \%\(lqthis\(rq \%(\(lqPr\('oba\(rq / \%\(lqTrial\(rq)
ROW
)
grep -qxF "$man_row" "$work/tree/docs/man/zummarix.1" || fail "the manual page lacks the new row"
for f in README.md docs/man/zummarix.1; do
  sed -n '/keys: begin/,/keys: end/p' "$work/tree/$f" | grep -q F11 && fail "a page-only row in $f"
done
grep -q '<td>F11</td>' "$work/tree/host/backends/web/index.html" || fail "the page lacks its own row"

# What the tool cannot work with stops it, naming the file, and writes nothing.
cp -r "$work/original/." "$work/tree/"
sed -i '/keys: end/d' "$work/tree/docs/man/zummarix.1"
status=0
keys 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -q "zummarix.1: not one" "$work/err" || fail "no end mark: $status, $(cat "$work/err")"
cmp -s "$work/tree/README.md" "$work/original/README.md" || fail "README written though the manual page has no mark"
cp -r "$work/original/." "$work/tree/"
printf '\nkey: F9\nwhat: a field it does not know\n' >>"$work/tree/docs/keys.txt"
status=0
keys 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -q "keys.txt:[0-9]*: not one of the fields" "$work/err" ||
  fail "an unknown field: $status, $(cat "$work/err")"
cp -r "$work/original/." "$work/tree/"
sed -i 's/^english: Volume$/english: Loudness/' "$work/tree/docs/keys.txt"
status=0
keys --check 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -q "Loudness.*po/en.po shows 'Hangerö' as 'Volume'" "$work/err" ||
  fail "an English name the screens do not show: $status, $(cat "$work/err")"
echo "make_keys.py names the table that drifted and writes the three from one source"
