#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Ctrl+R on the page, in headless Chromium with a fake microphone.

Chromium's fake capture device plays a known WAV; the page records it into
slot 1 and saves it, and the recording must be the converter's import of
that sound (`zummarix-convert import`), allowing for where in the sound the
recording started and for the browser's own resampling. A refused
microphone is said in the page and by the program, and leaves the slot.
Ctrl+R stays with the page: no reload.

    python3 tests/web/record_test.py --headless build/zummarix-headless
"""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as bt  # noqa: E402
import cdp  # noqa: E402

RATE = 48000
SECONDS = 4.0
CTRL = 2  # CDP's modifier bit


def write_sound(path):
    """A slow chirp, 100 Hz up to 300, at half scale: no stretch of it looks
    like another, and it changes little from one byte to the next, so a
    start between two bytes costs few levels."""
    frames = int(RATE * SECONDS)
    data = bytearray()
    for i in range(frames):
        t = i / RATE
        phase = 2 * math.pi * (100 * t + 25 * t * t)
        data += struct.pack("<h", int(16000 * math.sin(phase)))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))


def ctrl_r(page):
    page.key("KeyR", "r", "", CTRL, 82)


def best_offset(got, want, at, window=600):
    """Where in `want` the bytes got[at:at + window] fit best."""
    part = got[at:at + window]
    best, where = None, 0
    for off in range(0, len(want) - len(part)):
        d = 0
        for a, b in zip(part, want[off:off + window]):
            d += abs(a - b)
            if best is not None and d >= best:
                break
        if best is None or d < best:
            best, where = d, off
    return where


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--web", default=os.path.join(bt.TOP, "build-web"), help="the built page")
    ap.add_argument("--headless", default=os.path.join(bt.TOP, "build", "zummarix-headless"))
    opts = ap.parse_args()
    convert = os.path.join(os.path.dirname(opts.headless), "zummarix-convert")
    for path in (os.path.join(opts.web, "index.html"), opts.headless, convert):
        if not os.path.exists(path):
            print("web recording: %s is missing (bash tools/web.sh builds the page)" % path)
            return 1
    work = tempfile.mkdtemp(prefix="zummarix-web-record-")
    sound = os.path.join(work, "chirp.wav")
    write_sound(sound)
    imported = os.path.join(work, "imported.raw")
    subprocess.check_call([convert, "import", sound, imported])
    with open(imported, "rb") as f:
        want = f.read()

    server = bt.serve(opts.web)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    flags = ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
             "--use-file-for-fake-audio-capture=%s%%noloop" % sound, "--autoplay-policy=no-user-gesture-required"]
    try:
        browser = cdp.Browser(extra_flags=flags)
    except (cdp.BrowserError, OSError) as e:
        print("web recording: checks skipped: Chromium cannot start here (%s)" % e)
        server.shutdown()
        return 0
    keep = tempfile.mkdtemp(prefix="zummarix-web-record-failures-")
    checks = bt.Checks(bt.Session(browser, base), bt.Runner(opts.headless), keep)
    s = checks.s

    def records_the_microphone():
        s.fresh()
        s.keys("x")
        s.page.eval("window.zxNotReloaded = true; window.zxSeen = [];"
                    "window.addEventListener('keydown', e => zxSeen.push(e.defaultPrevented)); true")
        ctrl_r(s.page)
        time.sleep(1.5)
        s.keys("Space")
        if not s.page.eval("window.zxNotReloaded === true"):
            return "Ctrl+R reloaded the page"
        if s.page.eval("zxSeen[0]") is not True:
            return "Ctrl+R was left to the browser"
        s.keys("1 2 Enter 0")
        if "felvetel.raw" not in s.page.eval("zummarix.files()"):
            return "no felvetel.raw saved (files: %s)" % s.page.eval("zummarix.files()")
        got = s.stored("felvetel.raw")
        if os.environ.get("ZX_WEB_TRACE"):
            with open(os.path.join(keep, "recorded.raw"), "wb") as f:
                f.write(got)
        if len(got) < 10000:
            return "only %d bytes in 1.5 s at tuning 64" % len(got)
        # Chromium's fake device gives a fifth of a second of its own before the
        # file, so the part compared starts half a second into the recording.
        at = 5500
        off = best_offset(got, want, at)
        pairs = list(zip(got[at:], want[off:]))[:len(got) - at - 200]
        mean = sum(abs(a - b) for a, b in pairs) / len(pairs)
        worst = max(abs(a - b) for a, b in pairs)
        print("     %d bytes recorded; from byte %d on they are the import's from byte %d: %.2f levels apart on "
              "average, %d at most" % (len(got), at, off, mean, worst))
        if mean > 1.0 or worst > 6:
            return "the recording strays from the converter's import (%.2f on average, %d at most)" % (mean, worst)
    def records_the_microphone_twice_at_most():
        # Chromium's fake device, not the page, now and then starts its file
        # late under load (once in four CI runs: 1.76 levels apart); a second
        # recording tells that from a page that strays every time.
        problem = records_the_microphone()
        if problem and "strays" in problem:
            print("     a second recording, after: %s" % problem)
            problem = records_the_microphone()
        return problem
    checks.check("Ctrl+R records the microphone: the converter's import of its sound, page not reloaded",
                 records_the_microphone_twice_at_most)

    browser.close()

    # Without the fake prompt, a headless browser refuses the microphone.
    browser = cdp.Browser(extra_flags=flags[:1] + flags[2:])
    checks.s = s = bt.Session(browser, base)

    def refusal_is_said():
        s.fresh()
        s.keys("x")
        before = s.stored("hello.raw")
        ctrl_r(s.page)
        s.page.wait_for("!document.getElementById('capture-note').hidden", timeout=10)
        note = s.page.eval("document.getElementById('capture-note').textContent")
        if "did not let" not in note:
            return "the page says %r" % note
        s.wait_idle()
        problem = bt.compare_screens("the program's message", s.canvas(), checks.headless_screen("x Ctrl+R", {}), keep)
        if problem:
            return problem
        s.keys("x 1 2 Enter 0")
        if s.stored("hello.raw") != before + b"\xff":
            return "slot 1 changed"
    checks.check("a refused microphone is said in the page and on the screen; the slot stays", refusal_is_said)

    browser.close()
    server.shutdown()
    shutil.rmtree(work, ignore_errors=True)
    return bt.summary("web recording", checks.results, keep)


if __name__ == "__main__":
    sys.exit(main())
