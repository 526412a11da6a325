#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The installed programs carry no test hook: neither the file layer's fault
# injector nor the window's stall. The programs after --test, the tests' own
# builds, must carry one, so that a name changed here or a tool that finds
# nothing fails rather than passes.
#   test_hooks_test.sh --installed PROGRAM... --test PROGRAM...
set -euo pipefail
hooks='setHostWriteFaults|injectedWriteFaults|ZUMMARIX_TEST_STALL'
carries() { nm -C "$1" | grep -E "$hooks" >/dev/null || grep -qaE "$hooks" "$1"; }
[ "${1:-}" = --installed ] || { echo "usage: $0 --installed PROGRAM... --test PROGRAM..." >&2; exit 2; }
shift
bad=0
kind=installed
for program in "$@"; do
    if [ "$program" = --test ]; then kind=test; continue; fi
    [ -f "$program" ] || { echo "no such program: $program" >&2; exit 2; }
    if [ $kind = installed ] && carries "$program"; then
        echo "$program carries a test hook:"
        { nm -C "$program" | grep -E "$hooks" || true; grep -oaE "$hooks" "$program" | sort -u; } | sed 's/^/  /'
        bad=1
    elif [ $kind = test ] && ! carries "$program"; then
        echo "$program, a test build, carries no test hook: the check finds nothing"
        bad=1
    fi
done
[ $kind = test ] || { echo "no test build given to check against" >&2; exit 2; }
[ $bad = 0 ] && echo "no test hook in the installed programs"
exit $bad
