#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The browser version in a real browser: Debian's Chromium, headless, driven
over its DevTools protocol (cdp.py), against the page in build-web/ served
from 127.0.0.1. Each check compares the page with the headless runner fed the
same keys: the canvas pixel for pixel, saved files byte for byte.

    python3 tests/web/browser_test.py            # the checks
    python3 tests/web/browser_test.py --measure  # speed figures
    python3 tests/web/browser_test.py --measure-load  # the sound, every core busy
    python3 tests/web/browser_test.py --screenshots docs/screenshots

The checks are skipped, saying so, only when Chromium cannot start.
"""
import argparse
import array
import base64
import functools
import gzip
import http.server
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import struct
import threading
import time
import traceback
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bidi  # noqa: E402
import cdp  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
DEMO_SOUNDS = ["hello.raw", "chord.raw", "drum.raw"]

# ---- Keys ----------------------------------------------------------------------
# The headless runner's key script tokens, as the browser's key events.

NAMED_KEYS = {  # token: (code, key, windowsVirtualKeyCode, text)
    "Enter": ("Enter", "Enter", 13, "\r"), "Esc": ("Escape", "Escape", 27, ""),
    "Tab": ("Tab", "Tab", 9, ""), "Backspace": ("Backspace", "Backspace", 8, ""),
    "Space": ("Space", " ", 32, " "), "Left": ("ArrowLeft", "ArrowLeft", 37, ""),
    "Up": ("ArrowUp", "ArrowUp", 38, ""), "Right": ("ArrowRight", "ArrowRight", 39, ""),
    "Down": ("ArrowDown", "ArrowDown", 40, ""), "Home": ("Home", "Home", 36, ""),
    "End": ("End", "End", 35, ""), "PgUp": ("PageUp", "PageUp", 33, ""),
    "PgDn": ("PageDown", "PageDown", 34, ""), "Ins": ("Insert", "Insert", 45, ""),
    "Del": ("Delete", "Delete", 46, ""),
}
for _n in range(1, 13):
    NAMED_KEYS["F%d" % _n] = ("F%d" % _n, "F%d" % _n, 111 + _n, "")
PUNCTUATION = {".": ("Period", 190), ",": ("Comma", 188), "-": ("Minus", 189), "_": ("Minus", 189),
               "/": ("Slash", 191), ":": ("Semicolon", 186), " ": ("Space", 32)}
CDP_SHIFT = 8
CDP_CTRL = 2


def char_event(ch):
    """A typed character: (code, key, vk, text, modifiers)."""
    if ch.isascii() and ch.isalpha():
        return ("Key" + ch.upper(), ch, ord(ch.upper()), ch, CDP_SHIFT if ch.isupper() else 0)
    if ch.isdigit():
        return ("Digit" + ch, ch, ord(ch), ch, 0)
    code, vk = PUNCTUATION.get(ch, ("", 0))
    return (code, ch, vk, ch, CDP_SHIFT if ch in "_:" else 0)


def script_events(script):
    """Key events for a script of single characters, key names and "texts"."""
    events = []
    for token in re.findall(r'"[^"]*"|\S+', script):
        if token.startswith('"'):
            events += [char_event(c) for c in token[1:-1]]
        elif token == "ShiftTab":
            events.append(("Tab", "Tab", 9, "", CDP_SHIFT))
        elif token in NAMED_KEYS:
            code, key, vk, text = NAMED_KEYS[token]
            events.append((code, key, vk, text, 0))
        elif re.fullmatch(r"Ctrl\+[A-Z]", token):
            letter = token[-1]
            events.append(("Key" + letter, letter.lower(), ord(letter), "", CDP_CTRL))
        elif len(token) == 1:
            events.append(char_event(token))
        else:
            raise ValueError("no browser key for the script token " + token)
    return events


# ---- Screens -------------------------------------------------------------------


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m:
        raise ValueError("not a PGM: " + path)
    w, h = int(m.group(1)), int(m.group(2))
    pixels = data[m.end():m.end() + w * h]
    return w, h, bytes(1 if p else 0 for p in pixels)


def write_pgm(path, w, h, pixels):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h) + bytes(255 if p else 0 for p in pixels))


CANVAS_JS = """(() => {
  const c = zummarix.frame();
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const bits = new Uint8Array(c.width * c.height);
  for (let i = 0; i < bits.length; ++i) bits[i] = d[4 * i] > 127 ? 1 : 0;
  let s = '';
  for (let i = 0; i < bits.length; ++i) s += String.fromCharCode(bits[i]);
  return c.width + ' ' + c.height + ' ' + btoa(s);
})()"""


# ---- The headless runner -----------------------------------------------------------


class Runner:
    def __init__(self, exe):
        self.exe = exe

    def run(self, keys, args=(), files=None, adapter=None, extra=()):
        """Runs in a scratch directory holding `files` (name: bytes); returns it."""
        d = tempfile.mkdtemp(prefix="zummarix-web-headless-")
        for name, data in (files or {}).items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)
        with open(os.path.join(d, "keys.txt"), "w") as f:
            f.write(keys)
        cmd = [self.exe, "--keys", "keys.txt", "--snap-dir", "."]
        if adapter:
            cmd += ["--adapter", str(adapter)]
        cmd += list(extra) + ["--"] + list(args)
        with open(os.path.join(d, "stdout.bin"), "wb") as out:
            status = subprocess.call(cmd, cwd=d, stdout=out, stderr=subprocess.DEVNULL, timeout=120)
        return d, status


def demo_files():
    out = {}
    for name in DEMO_SOUNDS:
        with open(os.path.join(TOP, "samples", name), "rb") as f:
            out[name] = f.read()
    return out


# ---- The page ------------------------------------------------------------------------


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".wasm": "application/wasm", ".js": "text/javascript"})

    def log_message(self, *args):
        pass


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Session:
    """The page in one tab, with helpers to drive it as a user would."""

    def __init__(self, browser, base_url):
        self.b = browser
        self.base = base_url
        self.page = cdp.Page(browser)

    def use(self, page):
        self.page = page
        self._script = None

    def fresh(self, query="", tap_audio=False):
        """The page opened as on a first visit, waiting at the title's key."""
        self.page.call("Storage.clearDataForOrigin", {"origin": self.base.rstrip("/"), "storageTypes": "all"})
        source = "window.zummarixTapAudio = %s;" % ("true" if tap_audio else "false")
        if getattr(self, "_script", None):
            self.page.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": self._script})
        self._script = self.page.call("Page.addScriptToEvaluateOnNewDocument", {"source": source})["identifier"]
        self.open(query)

    def open(self, query=""):
        self.page.navigate(self.base + query)
        self.wait_idle(timeout=30)

    def wait_idle(self, timeout=30):
        self.page.wait_for("window.zummarix && zummarix.idle()", timeout=timeout)

    def keys(self, script, wait=True):
        for code, key, vk, text, mods in script_events(script):
            self.page.key(code, key, text, mods, vk)
        if wait:
            self.wait_idle()

    def answer(self, yes):
        """Answers the page's question with its button; False when none is open."""
        self.page.wait_for("document.querySelector('#question') && document.querySelector('#question').open",
                           timeout=5)
        return self.page.eval("""(() => { const box = document.querySelector('#question');
            if (!box || !box.open) return false;
            box.querySelector('button.%s').click(); return !box.open; })()""" % ("yes" if yes else "no"))

    def hear(self, keys, meanwhile=None):
        """Plays with `keys` (then runs `meanwhile`, which may give a reason to
        stop) and records what the worklet put out until the program waits again
        and the tail has gone through: (samples, rate, seconds the program was
        busy), or why there is nothing."""
        self.page.eval("zummarix.audio.tap()")
        t0 = time.monotonic()
        self.keys(keys, wait=False)
        stop = meanwhile() if meanwhile else None
        if isinstance(stop, str):
            return stop
        self.wait_idle()
        busy = time.monotonic() - t0
        time.sleep(0.4)  # the tail, and the last blocks through the worklet
        tap = self.page.eval("""zummarix.audio.tapRead().then(a => {
            const b = new Uint8Array(a.buffer); let s = '';
            for (let i = 0; i < b.length; ++i) s += String.fromCharCode(b[i]);
            return zummarix.audio.sampleRate() + ' ' + btoa(s); })""", timeout=30)
        rate, b64 = tap.split(" ")
        samples = array.array("f")
        samples.frombytes(base64.b64decode(b64))
        return samples, float(rate), busy

    def canvas(self):
        w, h, b64 = self.page.eval(CANVAS_JS).split(" ")
        return int(w), int(h), base64.b64decode(b64)

    def upload(self, paths, stored_as=None):
        doc = self.page.call("DOM.getDocument")
        node = self.page.call("DOM.querySelector", {"nodeId": doc["root"]["nodeId"], "selector": "#add-input"})
        self.page.call("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": list(paths)})
        names = stored_as or [os.path.basename(p) for p in paths]
        self.page.wait_for("(() => { const f = zummarix.files(); return %s.every(n => f.includes(n)); })()"
                           % repr(names).replace("'", '"'))
        self.page.wait_for("zummarix.stored()")

    def stored(self, name):
        return base64.b64decode(self.page.eval("zummarix.fileBase64(%r)" % name))

    def download(self, name, directory):
        """Clicks the file's download link; returns the downloaded bytes."""
        self.b.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": directory,
                                                    "eventsEnabled": True})
        self.page.eval("""(() => {
            for (const li of document.querySelectorAll('#file-list li'))
              if (li.querySelector('.name').textContent === %r) { li.querySelector('a').click(); return true; }
            throw new Error('no link for %s');
        })()""" % (name, name))
        self.b.wait_event("Browser.downloadProgress", timeout=20, predicate=lambda p: p.get("state") == "completed")
        with open(os.path.join(directory, name), "rb") as f:
            return f.read()


class FirefoxSession(Session):
    """The same, in Firefox over WebDriver BiDi (bidi.py): each fresh page in
    a user context of its own, so that it starts with nothing stored."""

    def __init__(self, browser, base_url):
        self.b = browser
        self.base = base_url
        self.context = None
        self.page = None

    def fresh(self, query="", tap_audio=False):
        if self.page:
            self.page.close()
            self.b.call("browser.removeUserContext", {"userContext": self.context})
        self.context = self.b.call("browser.createUserContext")["userContext"]
        if tap_audio:
            self.b.call("script.addPreloadScript", {"functionDeclaration": "() => { window.zummarixTapAudio = true; }",
                                                    "userContexts": [self.context]})
        self.page = bidi.Page(self.b, self.context)
        self.open(query)

    def upload(self, paths, stored_as=None):
        self.page.set_files("#add-input", paths)
        names = stored_as or [os.path.basename(p) for p in paths]
        self.page.wait_for("(() => { const f = zummarix.files(); return %s.every(n => f.includes(n)); })()"
                           % repr(names).replace("'", '"'))
        self.page.wait_for("zummarix.stored()")

    def download(self, name, directory):
        """Clicks the file's download link; returns the bytes the link gives."""
        b64 = self.page.eval("""(async () => {
            for (const li of document.querySelectorAll('#file-list li'))
              if (li.querySelector('.name').textContent === %r) {
                const link = li.querySelector('a');
                link.addEventListener('click', (e) => e.preventDefault(), { once: true });
                link.click();
                const b = new Uint8Array(await (await fetch(link.href)).arrayBuffer());
                let s = '';
                for (let i = 0; i < b.length; ++i) s += String.fromCharCode(b[i]);
                return btoa(s);
              }
            throw new Error('no link for %s');
        })()""" % (name, name))
        return base64.b64decode(b64)


def judge(samples, rate, want_hz):
    """What the worklet put out for a tone of about `want_hz`: its pitch and
    length (s) from the rising zero crossings, and its gaps (runs of 4 or more
    exact zeros inside the sound: the audio starved). A dict, or why not."""
    loud = [i for i, v in enumerate(samples) if abs(v) > 0.05]
    if not loud:
        return "the worklet put out silence (%d samples)" % len(samples)
    region = samples[loud[0]:loud[-1] + 1]
    rises = [i for i in range(1, len(region)) if region[i - 1] < 0 <= region[i]]
    if len(rises) < 10:
        return "no tone in the output"
    longest = run = gaps = 0
    for v in region:
        run = run + 1 if v == 0 else 0
        if run == 4:
            gaps += 1
        longest = max(longest, run)
    return {"hz": (len(rises) - 1) * rate / (rises[-1] - rises[0]),
            "s": (rises[-1] - rises[0]) / rate + 1 / want_hz,
            "gaps": gaps, "longest": longest}


# ---- The checks ---------------------------------------------------------------------------

# Each row: what it shows, the keys after the page opened (a key script, as
# the headless runner reads it), the page's query and the runner's options.
# The edit views and prompts of keys 2 to 8 are rows like any other: they
# compare whatever the program does with those keys, in both back ends.
SCREEN_CASES = [
    ("the title", "", "", {}),
    ("the main screen", "x", "", {}),
    ("the main screen after Tab, the slider and Enter", "x Tab Tab Right Right Right Left Enter", "", {}),
    ("the File menu", "x 1", "", {}),
    ("the File menu's load field, typed into", 'x 1 1 "drum"', "", {}),
    ("the missing-file message", 'x 1 1 "nothere.raw" Enter', "", {}),
    ("a panel loaded through the File menu", 'x Tab 1 1 "drum.raw" Enter 0', "", {}),
    ("the output port field", "x 1 3 Backspace", "", {}),
    ("the Volume edit view", "x 2", "", {}),
    ("Volume applied", "x 2 Up Up Enter", "", {}),
    ("a panel after Volume", "x 2 Up Up Enter Esc", "", {}),
    ("the Mix prompt", "x 3", "", {}),
    ("a panel after Mix", "x 3 i", "", {}),
    ("the Cut edit view", "x 4", "", {}),
    ("a panel after Cut", "x 4 Right Right Right Enter Esc", "", {}),
    ("the Reverse prompt", "x 5", "", {}),
    ("a panel after Reverse", "x 5 i", "", {}),
    ("the Mirror prompt", "x Tab Tab 6", "", {}),
    ("the Fade edit view", "x 7", "", {}),
    ("a panel after Fade", "x 7 Left Left Enter Esc", "", {}),
    ("the Echo edit view", "x 8", "", {}),
    ("a panel after Echo", "x 8 Enter Esc", "", {}),
    ("the quit prompt", "x 0", "", {}),
    ("one sound named in the address", "x", "?args=drum.raw", {"args": ["drum.raw"]}),
    ("an empty command line", "x", "?args=", {"args": []}),
    ("the Hercules title", "", "?adapter=7", {"adapter": 7}),
    ("the Hercules main screen", "x Tab", "?adapter=7", {"adapter": 7}),
    ("the title in English", "", "?lang=en", {"extra": ["--language", "en"]}),
    ("the main screen in English", "x", "?lang=en", {"extra": ["--language", "en"]}),
    ("the quit prompt in English", "x 0", "?lang=en", {"extra": ["--language", "en"]}),
    ("a panel after Mix in English, answered y", "x 3 y", "?lang=en", {"extra": ["--language", "en"]}),
]


def compare_screens(label, got, want, keep_dir):
    gw, gh, gp = got
    ww, wh, wp = want
    if (gw, gh) != (ww, wh):
        return "canvas %dx%d, headless %dx%d" % (gw, gh, ww, wh)
    if not any(wp):
        return "the headless screen is blank: nothing to compare"
    diff = [i for i in range(len(wp)) if gp[i] != wp[i]]
    if not diff:
        return None
    slug = re.sub(r"[^a-z0-9]+", "-", label.lower()).strip("-")
    write_pgm(os.path.join(keep_dir, slug + "-browser.pgm"), gw, gh, gp)
    write_pgm(os.path.join(keep_dir, slug + "-headless.pgm"), ww, wh, wp)
    first = diff[0]
    return "%d pixels differ, the first at (%d,%d); both kept in %s" % (len(diff), first % gw, first // gw, keep_dir)


class Checks:
    def __init__(self, session, runner, keep_dir):
        self.s = session
        self.runner = runner
        self.keep = keep_dir
        self.results = []  # (name, error or None)

    def check(self, name, body):
        start = time.monotonic()
        try:
            error = body()
        except Exception as e:  # a failed step is a failed check, with its reason
            error = "%s: %s" % (type(e).__name__, e)
            if os.environ.get("ZX_WEB_TRACE"):
                traceback.print_exc()
        self.results.append((name, error))
        took = time.monotonic() - start
        print("%s %s (%.1f s)%s" % ("FAIL" if error else "ok  ", name, took, ": " + error if error else ""),
              flush=True)

    def headless_screen(self, keys, opts, files=None):
        d, status = self.runner.run(keys, args=opts.get("args", DEMO_SOUNDS), files=files or demo_files(),
                                    adapter=opts.get("adapter"), extra=opts.get("extra", ()))
        try:
            return read_pgm(os.path.join(d, "final.pgm"))
        finally:
            shutil.rmtree(d, ignore_errors=True)

    # ---- the canvas, row by row

    def screens(self):
        for label, keys, query, opts in SCREEN_CASES:
            def body(label=label, keys=keys, query=query, opts=opts):
                self.s.fresh(query)
                self.s.keys(keys)
                return compare_screens(label, self.s.canvas(), self.headless_screen(keys, opts), self.keep)
            self.check("canvas = headless: " + label, body)

    # ---- keys pressed while the program is busy are queued, none lost

    def typed_ahead(self):
        def during_title():
            keys = "x Tab Tab Right 1"
            self.s.page.call("Storage.clearDataForOrigin", {"origin": self.s.base.rstrip("/"),
                                                            "storageTypes": "all"})
            self.s.page.navigate(self.s.base)
            self.s.page.wait_for("window.zummarix && zummarix.frames() > 0")
            if self.s.page.eval("zummarix.idle()"):
                return "the title was already waiting: nothing was typed ahead"
            self.s.keys(keys, wait=False)
            self.s.wait_idle()
            return compare_screens("typed during the title", self.s.canvas(), self.headless_screen(keys, {}),
                                   self.keep)
        self.check("keys typed during the title's animation all arrive", during_title)

        def during_playback():
            self.s.fresh()
            self.s.keys("x")
            self.s.keys("9 Tab Tab Right", wait=False)
            busy = not self.s.page.eval("zummarix.idle()")
            self.s.wait_idle()
            if not busy:
                return "playback had ended before the keys came"
            return compare_screens("typed during playback", self.s.canvas(),
                                   self.headless_screen("x 9 Tab Tab Right", {}), self.keep)
        self.check("keys typed while a sound plays all arrive after it", during_playback)

    # ---- files in and out, and what survives a reload

    def files(self):
        work = tempfile.mkdtemp(prefix="zummarix-web-files-")
        tone = bytes((128 + int(90 * math.sin(i * 2 * math.pi / 37)) + (i * 7) % 11) & 0xFF for i in range(3000))
        tone_path = os.path.join(work, "tone.raw")
        with open(tone_path, "wb") as f:
            f.write(tone)
        keys = ('x 1 1 "tone.raw" Enter 0 5 i 2 Up Enter Esc 1 2 '
                + "Backspace " * 8 + '"out.raw" Enter 0 Right Right Right 0 i')
        files = dict(demo_files(), **{"tone.raw": tone})
        headless_dir, status = self.runner.run(keys, args=DEMO_SOUNDS, files=files)
        expected = {}
        for name in ("out.raw", "zummarix.cfg", "stdout.bin"):
            with open(os.path.join(headless_dir, name), "rb") as f:
                expected[name] = f.read()
        state = {}

        def save_and_download():
            if status != 0:
                return "the headless runner ended with %d" % status
            self.s.fresh()
            self.s.upload([tone_path])
            if self.s.stored("tone.raw") != tone:
                return "the uploaded file is not the file"
            self.s.keys(keys, wait=False)
            self.s.page.wait_for("zummarix.ended() !== null", timeout=60)
            got = self.s.download("out.raw", work)
            if got != expected["out.raw"]:
                return "downloaded out.raw (%d bytes) differs from the headless one (%d bytes)" % (
                    len(got), len(expected["out.raw"]))
            state["saved"] = True
        self.check("a sound added by the file button, edited, saved and downloaded = headless", save_and_download)

        def farewell():
            text = self.s.page.eval("document.getElementById('farewell').textContent")
            want = expected["stdout.bin"].decode("utf-8")
            if text != want:
                return "the farewell box shows %r, the runner printed %r" % (text[:80], want[:80])
            shown = self.s.page.eval("getComputedStyle(document.getElementById('farewell-box')).display")
            canvas = self.s.page.eval("getComputedStyle(zummarix.canvas()).display")
            if shown == "none" or canvas != "none":
                return "the farewell box is not shown in place of the canvas"
            if not self.s.page.eval("!!document.getElementById('again')"):
                return "no offer to start again"
        self.check("leaving shows the runner's farewell text in the page", farewell)

        def survives_reload():
            if not state.get("saved"):
                return "nothing was saved to survive"
            if self.s.stored("zummarix.cfg") != expected["zummarix.cfg"]:
                return "zummarix.cfg is %r, headless wrote %r" % (self.s.stored("zummarix.cfg"),
                                                                  expected["zummarix.cfg"])
            self.s.page.b.drop_events()
            self.s.page.eval("document.getElementById('again').click(), true")
            self.s.page.wait_load()
            self.s.wait_idle()
            names = self.s.page.eval("zummarix.files()")
            for name in ("out.raw", "tone.raw", "zummarix.cfg") + tuple(DEMO_SOUNDS):
                if name not in names:
                    return "%s is gone after the reload (the list has %s)" % (name, names)
            if self.s.stored("out.raw") != expected["out.raw"]:
                return "out.raw changed over the reload"
            if self.s.stored("zummarix.cfg") != expected["zummarix.cfg"]:
                return "zummarix.cfg changed over the reload"
            # The program reads the kept settings: the slider stands where it was left.
            self.s.keys("x")
            files_then = dict(demo_files(), **{"zummarix.cfg": expected["zummarix.cfg"]})
            return compare_screens("after the reload", self.s.canvas(),
                                   self.headless_screen("x", {}, files=files_then), self.keep)
        self.check("zummarix.cfg and the saved sound survive a reload and are read again", survives_reload)

        def audio_file_import():
            wav = os.path.join(work, "song.wav")
            rate, frames = 44100, 26460
            with wave.open(wav, "wb") as w:
                w.setnchannels(2)
                w.setsampwidth(2)
                w.setframerate(rate)
                w.writeframes(b"".join(struct.pack("<hh", int(16000 * math.sin(2 * math.pi * 440 * i / rate)),
                                                   int(9000 * math.sin(2 * math.pi * 660 * i / rate)))
                                       for i in range(frames)))
            convert = os.path.join(os.path.dirname(self.runner.exe), "zummarix-convert")
            native = os.path.join(work, "native.raw")
            if subprocess.call([convert, "import", wav, native], stderr=subprocess.DEVNULL) != 0:
                return "zummarix-convert could not import the WAV"
            with open(native, "rb") as f:
                want = f.read()
            self.s.fresh()
            self.s.keys("x Right Left")  # the tuning the slider stands at: 64, as the converter's default
            self.s.upload([wav], stored_as=["song.raw"])
            got = self.s.stored("song.raw")
            if len(got) != len(want):
                return "%d bytes, the converter made %d" % (len(got), len(want))
            n = min(len(got), len(want))
            diffs = [abs(got[i] - want[i]) for i in range(n)]
            if got != want:
                return "%d bytes, %d differ from the converter's (by %d levels at most)" % (
                    len(got), sum(1 for d in diffs if d), max(diffs))
        self.check("a WAV added to the page comes in with zummarix-convert import's bytes", audio_file_import)

        def delete_stays_deleted():
            click = """(() => {
                for (const li of document.querySelectorAll('#file-list li'))
                  if (li.querySelector('.name').textContent === 'hello.raw') li.querySelector('button').click();
                return true; })()"""
            self.s.page.eval(click)
            if not self.s.answer(False):
                return "no question before deleting"
            if "hello.raw" not in self.s.page.eval("zummarix.files()"):
                return "deleted although the user said no"
            self.s.page.eval(click)
            if not self.s.answer(True):
                return "no question before deleting"
            self.s.page.wait_for("!zummarix.files().includes('hello.raw')")
            self.s.page.wait_for("zummarix.stored()")
            self.s.open()
            if "hello.raw" in self.s.page.eval("zummarix.files()"):
                return "a deleted demo sound came back"
        self.check("delete asks first; a deleted file stays deleted, demo sounds included", delete_stays_deleted)
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(headless_dir, ignore_errors=True)

    # ---- sound

    def sound(self):
        work = tempfile.mkdtemp(prefix="zummarix-web-sound-")
        period = 25  # bytes a cycle
        count = 11000
        sine = bytes(128 + int(round(100 * math.sin(2 * math.pi * i / period))) for i in range(count))
        path = os.path.join(work, "sine.raw")
        with open(path, "wb") as f:
            f.write(sine)

        bytes_per_second = 1e9 / ((64 + 1) * 1380 + 1200)  # tuning 64 on the emulated processor
        want_hz = bytes_per_second / period
        want_s = count / bytes_per_second

        def hear(keys, stall_ms=0, question=False):
            """Plays with `keys`, the page's thread stalled `stall_ms` in the middle
            of the sound, or a question of the page open there for a while; what
            the worklet put out, judged. (problems, figures)"""
            def meanwhile():
                if stall_ms:
                    time.sleep(want_s / 2)
                    self.s.page.eval("(() => { const t = performance.now(); while (performance.now() - t < %d); "
                                     "return true; })()" % stall_ms)
                if question:
                    time.sleep(want_s / 4)
                    self.s.page.eval("document.querySelector('#file-list li button').click(), true")
                    time.sleep(want_s / 2)
                    return self.s.answer(False) or "no question came"
            heard = self.s.hear(keys, meanwhile)
            if isinstance(heard, str):
                return [heard], ""
            samples, rate, busy = heard
            got = judge(samples, rate, want_hz)
            if isinstance(got, str):
                return [got], ""
            problems = []
            if got["longest"] >= 4:
                problems.append("a gap of %.1f ms in the sound" % (got["longest"] * 1000 / rate))
            if abs(got["hz"] / want_hz - 1) > 0.005:
                problems.append("pitch %.2f Hz, %.2f expected" % (got["hz"], want_hz))
            if abs(got["s"] - want_s) > 0.01:
                problems.append("tone lasts %.3f s, %.3f expected" % (got["s"], want_s))
            # The program keeps pace with the sound: it is busy about as long.
            if busy < want_s - 0.2:
                problems.append("the program was busy %.2f s for a %.2f s sound" % (busy, want_s))
            return problems, "%.2f Hz for %.3f s, the program busy %.2f s, %d Hz audio" % (got["hz"], got["s"], busy,
                                                                                          rate)

        def pitch_and_duration():
            self.s.fresh(tap_audio=True)
            self.s.upload([path])
            self.s.open("?args=sine.raw")
            print("     %.2f Hz for %.3f s expected" % (want_hz, want_s))
            # The title's key starts the audio and the sound follows at once,
            # perhaps while the worklet is still loading.
            self.s.page.eval("zummarix.audio.start(), true")  # the tap's worklet, as the key would
            self.s.page.wait_for("zummarix.audio.worklet()", timeout=10)
            problems, figures = hear("x 9")
            print("     first sound: %s; %d port writes waited for the audio to start"
                  % (figures, self.s.page.eval("zummarix.audio.stats.held")))
            # Silent for a while, the audio sleeps; the next sound must wake it
            # with nothing lost while it wakes.
            self.s.page.wait_for("zummarix.audio.state() === 'suspended'", timeout=10)
            held = self.s.page.eval("zummarix.audio.stats.held")
            more, figures = hear("9")
            held = self.s.page.eval("zummarix.audio.stats.held") - held
            print("     after the audio slept: %s; %d port writes waited for it to wake" % (figures, held))
            problems += ["after the audio slept: " + p for p in more]
            # The page's thread stops for a while in the middle of the sound
            # (a long task, a collection): the worklet goes on rendering.
            for stall_ms in (150, 300):
                more, figures = hear("9", stall_ms)
                print("     the page's thread stalled %d ms: %s" % (stall_ms, figures))
                problems += ["stalled %d ms: %s" % (stall_ms, p) for p in more]
            # A question of the page (Delete) open during the sound stops nothing.
            more, figures = hear("9", question=True)
            print("     a question open during the sound: %s" % figures)
            problems += ["a question open: " + p for p in more]
            if held == 0:
                problems.append("the sound after the audio slept did not wait for it: its start was not tested")
            return "; ".join(problems) or None
        self.check("playback reaches Web Audio at the right pitch and duration, none lost as the audio starts, "
                   "no gap when the page's thread stalls",
                   pitch_and_duration)

        def without_the_worklets_module():
            # The worklet's module cannot be had: the program renders the sound
            # itself and hands over samples, at the sound's pace.
            block = self.s.page.call("Page.addScriptToEvaluateOnNewDocument", {"source": """
                MessagePort.prototype.postMessage = ((post) => function (message, ...rest) {
                    return post.call(this, message && message.dac ? { dac: 'blocked by the test' } : message, ...rest);
                })(MessagePort.prototype.postMessage);"""})
            try:
                self.s.fresh()
                self.s.upload([path])
                self.s.open("?args=sine.raw")
                self.s.keys("x")
                self.s.page.wait_for("zummarix.audio.worklet() && !zummarix.audio.rendersWrites()", timeout=10)
                pushed = self.s.page.eval("zummarix.audio.stats.pushed")
                t0 = time.monotonic()
                self.s.keys("9", wait=False)
                self.s.wait_idle()
                busy = time.monotonic() - t0
                rate = self.s.page.eval("zummarix.audio.sampleRate()")
                samples = self.s.page.eval("zummarix.audio.stats.pushed") - pushed
                print("     %d samples pushed for a %.2f s sound, the program busy %.2f s" % (samples, want_s, busy))
                if samples < want_s * rate:
                    return "%d samples pushed for %.2f s of sound" % (samples, want_s)
                if busy < want_s - 0.2:
                    return "the program was busy %.2f s for a %.2f s sound" % (busy, want_s)
            finally:
                self.s.page.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": block["identifier"]})
        self.check("without the worklet's module the program renders the sound itself", without_the_worklets_module)
        shutil.rmtree(work, ignore_errors=True)

    # ---- the page around the canvas

    def page(self):
        def keys_stay_with_the_program():
            self.s.fresh()
            self.s.keys("x")
            # Seen after the page's own handler: was the browser's action cancelled?
            self.s.page.eval("""window.zxSeen = [];
                for (const type of ['keydown', 'keyup'])
                  window.addEventListener(type, e => { if (type === 'keydown' || e.key === 'Alt')
                    zxSeen.push([e.key, e.defaultPrevented]); }, false); true""")
            # (code, key, vk, CDP modifiers: 1 Alt, 2 Ctrl; cancelled: the program's)
            presses = [("Tab", "Tab", 9, 0, True), ("Backspace", "Backspace", 8, 0, True),
                       ("ArrowDown", "ArrowDown", 40, 0, True), ("ArrowLeft", "ArrowLeft", 37, 2, True),
                       ("Space", " ", 32, 0, True), ("KeyZ", "z", 90, 2, True),
                       # The browser's: the program reads none of them.
                       ("ArrowLeft", "ArrowLeft", 37, 1, False), ("F5", "F5", 116, 0, False),
                       ("F1", "F1", 112, 0, False), ("F12", "F12", 123, 0, False),
                       ("Equal", "=", 187, 2, False), ("Minus", "-", 189, 2, False), ("Digit0", "0", 48, 2, False),
                       ("KeyF", "f", 70, 2, False), ("KeyP", "p", 80, 2, False),
                       ("KeyL", "l", 76, 2, False)]
            for code, key, vk, mods, _ in presses:
                self.s.page.key(code, key, " " if key == " " else "", mods, vk)
            seen = self.s.page.eval("zxSeen")
            names = {1: "Alt+", 2: "Ctrl+"}
            problems = ["%s%s %s" % (names.get(p[3], ""), p[1], "kept by the page" if p[4] else "taken")
                        for p, (_, prevented) in zip(presses, seen) if prevented != p[4]]
            if len(seen) != len(presses):
                problems.append("%d of %d presses seen" % (len(seen), len(presses)))
            # A lone Alt, pressed and released: both cancelled, so the next key is the page's (Firefox).
            self.s.page.eval("zxSeen.length = 0, true")
            self.s.page.key("AltLeft", "Alt", "", 1, 18)
            if self.s.page.eval("zxSeen") != [["Alt", True], ["Alt", True]]:
                problems.append("a lone Alt: %s" % self.s.page.eval("JSON.stringify(zxSeen)"))
            if self.s.page.eval("document.activeElement !== zummarix.canvas()"):
                problems.append("the focus left the canvas")
            # The program saw its keys and none of the browser's.
            self.s.wait_idle()
            problem = compare_screens("after the browser's keys", self.s.canvas(),
                                      self.headless_screen("x Tab Backspace Down Ctrl+Left Space Ctrl+Z", {}),
                                      self.keep)
            return "; ".join(problems + ([problem] if problem else [])) or None
        self.check("the program's keys reach it, not the page; zoom, reload, find, print, Back and a lone "
                   "Alt's menu bar stay the browser's", keys_stay_with_the_program)

        def language_remembered():
            english = {"extra": ["--language", "en"]}
            self.s.fresh("?lang=en")
            self.s.open("")  # the next visit, without ?lang=
            self.s.keys("x")
            problems = []
            if self.s.page.eval("document.getElementById('language').value") != "en":
                problems.append("the header does not show English")
            if "0 then y" not in self.s.page.eval("document.getElementById('hint').textContent"):
                problems.append("the hint does not name y")
            problem = compare_screens("English, remembered", self.s.canvas(), self.headless_screen("x", english),
                                      self.keep)
            problems += [problem] if problem else []
            # Chosen in the header: the page comes back in Hungarian, and stays so.
            self.s.page.eval("""(() => { const s = document.getElementById('language'); s.value = 'hu';
                s.dispatchEvent(new Event('change')); return true; })()""")
            self.s.page.wait_for("location.search.includes('lang=hu') && window.zummarix && zummarix.idle()",
                                 timeout=30)
            self.s.open("")
            self.s.keys("x")
            problem = compare_screens("Hungarian, chosen", self.s.canvas(), self.headless_screen("x", {}), self.keep)
            return "; ".join(problems + ([problem] if problem else [])) or None
        self.check("?lang=en is remembered by the page and the header's choice changes it",
                   language_remembered)

        def full_screen():
            self.s.fresh()
            self.s.keys("x")
            self.s.page.key("Enter", "Enter", "\r", 1, 13)  # Alt+Enter
            self.s.page.wait_for("document.fullscreenElement === document.getElementById('stage')", timeout=5)
            self.s.page.key("Enter", "Enter", "\r", 1, 13)
            self.s.page.wait_for("document.fullscreenElement === null", timeout=5)
            self.s.page.eval("document.getElementById('fullscreen').click(), true")
            self.s.page.wait_for("document.fullscreenElement !== null", timeout=5)
            self.s.page.eval("document.exitFullscreen(), true")
            self.s.wait_idle()
            # Alt+Enter is the page's: the program saw no Enter (fast drawing is still on).
            return compare_screens("after full screen", self.s.canvas(), self.headless_screen("x", {}), self.keep)
        self.check("Alt+Enter and the button toggle full screen, and the program sees no Enter", full_screen)

        def drag_and_drop():
            self.s.fresh()
            drop = """(() => {
                const dt = new DataTransfer();
                dt.items.add(new File([new Uint8Array(%s)], 'dropped.RAW'));
                dt.items.add(new File(['RIFF'], 'broken.wav'));
                dt.items.add(new File(['hello'], 'notes.txt'));
                document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true,
                                                                    cancelable: true }));
                return true; })()"""
            self.s.page.eval(drop % "[1, 2, 3, 250]")
            self.s.page.wait_for("zummarix.files().includes('dropped.RAW')")
            problems = []
            if self.s.stored("dropped.RAW") != bytes([1, 2, 3, 250]):
                problems.append("the dropped file's bytes changed")
            # The same name again: replaced only when the user says so.
            self.s.page.eval(drop % "[9, 9]")
            if not self.s.answer(False):
                problems.append("no question before replacing a stored file")
            time.sleep(0.2)
            if self.s.stored("dropped.RAW") != bytes([1, 2, 3, 250]):
                problems.append("a stored file was replaced although the user said no")
            self.s.page.eval(drop % "[9, 9]")
            if not self.s.answer(True):
                problems.append("no question before replacing a stored file")
            self.s.page.wait_for("atob(zummarix.fileBase64('dropped.RAW')).length === 2")
            stored = self.s.page.eval("zummarix.files()")
            if any(n.startswith("broken") or n.startswith("notes") for n in stored):
                problems.append("a file that is no sound went in: %s" % stored)
            status = self.s.page.eval("document.getElementById('add-status').textContent")
            if "broken.wav" not in status or "notes.txt" not in status:
                problems.append("no word about the refused files (%r)" % status)
            return "; ".join(problems) or None
        self.check("dropped .raw files are added (a stored one replaced only if the user agrees), "
                   "files that are no sound refused with a word", drag_and_drop)

        def one_tab_at_a_time():
            self.s.fresh()
            second = cdp.Page(self.s.b)
            try:
                second.navigate(self.s.base + "?args=drum.raw")
                second.wait_for("window.zummarix && zummarix.waitingForAnotherTab()", timeout=10)
                time.sleep(0.5)
                if second.eval("zummarix.frames()") != 0:
                    return "the second tab runs the program beside the first"
                # The first tab closes: the second starts, on the files the first kept.
                self.s.b.call("Target.activateTarget", {"targetId": self.s.page.target})
                self.s.keys("x 1 2 " + "Backspace " * 9 + '"kept.raw" Enter 0')
                self.s.page.wait_for("zummarix.files().includes('kept.raw') && zummarix.stored()")
                self.s.b.call("Target.closeTarget", {"targetId": self.s.page.target})
                second.wait_for("zummarix.idle()", timeout=30)
                if "kept.raw" not in second.eval("zummarix.files()"):
                    return "the second tab does not have the file the first saved"
            finally:
                self.s.use(second)  # the session goes on in the tab that is left
        self.check("one tab at a time runs the program; the next waits for it, then has its files",
                   one_tab_at_a_time)

    # ---- the page costs nothing while it waits

    def idle_cpu(self):
        def body():
            self.s.fresh()
            self.s.keys("x")
            time.sleep(3.5)  # the audio context, unused, goes to sleep
            used = self.s.b.cpu_seconds()
            time.sleep(3.0)
            share = (self.s.b.cpu_seconds() - used) / 3.0
            print("     %.1f%% of a core over 3 s, all of the browser's processes" % (share * 100))
            if share > 0.10:
                return "the waiting page used %.0f%% of a core" % (share * 100)
        self.check("the page waiting for a key uses next to no CPU", body)


# ---- Speed figures --------------------------------------------------------------------


def first_visit_moves(page, web_dir):
    """What a first visit moves, gzipped as a server would send it: every
    file the page and its service worker asked for, as (name, bytes,
    gzipped) rows, and the gzipped total."""
    page.wait_for("navigator.serviceWorker.ready.then(() => caches.open('zummarix-page'))"
                  ".then(c => c.keys()).then(k => k.length >= 7)", timeout=20)
    urls = page.eval("""Promise.all([caches.open('zummarix-page').then(c => c.keys()),
        navigator.serviceWorker.getRegistration()]).then(([keys, worker]) =>
        [location.href, worker.active.scriptURL].concat(performance.getEntriesByType('resource').map(e => e.name),
          keys.map(k => k.url)).filter(u => u.startsWith(location.origin)).map(u => new URL(u).pathname))""")
    rows = []
    for path in sorted(set(urls)):
        name = path.lstrip("/") or "index.html"
        with open(os.path.join(web_dir, name), "rb") as f:
            data = f.read()
        rows.append((name, len(data), len(gzip.compress(data, 9))))
    return rows, sum(packed for _, _, packed in rows)


def measure(session, web_dir):
    s = session
    s.fresh()
    marks = s.page.eval("""(() => { const t = performance.getEntriesByType('navigation')[0];
        return { keysTaken: zummarix.marks.filesOpen, firstFrame: zummarix.marks.firstFrame,
                 loaded: t.loadEventEnd }; })()""")
    title_idle = s.page.eval("performance.now()")
    print("load to first frame of the title: %.0f ms; keys taken from %.0f ms; page loaded at %.0f ms"
          % (marks["firstFrame"], marks["keysTaken"], marks["loaded"]))
    print("the title waits for its key (after its animation) by %.0f ms" % title_idle)
    s.keys("x")
    # Frames counted meanwhile, to tell in which frame each key's effect came.
    s.page.eval("""window.zxTicks = []; window.zxTicking = true;
        (function tick() { zxTicks.push(performance.now()); if (zxTicking) requestAnimationFrame(tick); })();
        zummarix.latency.clear(); true""")
    rng = __import__("random").Random(13)
    keys = 300
    for k in range(keys):
        s.keys("Right" if k % 2 == 0 else "Left", wait=False)
        s.page.wait_for("zummarix.latency.samples.length >= %d" % (k + 1), interval=0.002)
        time.sleep(rng.uniform(0, 0.03))  # keys come at no particular moment of a frame
    lat = s.page.eval("zummarix.latency.samples")
    pairs = s.page.eval("zummarix.latency.pairs")
    ticks = s.page.eval("zxTicking = false, zxTicks")
    frame_of = lambda t: sum(1 for x in ticks if x <= t)
    next_frame = sum(1 for key, drawn in pairs if frame_of(drawn) - frame_of(key) <= 1)
    gaps = [b - a for a, b in zip(ticks, ticks[1:])]
    print("key to canvas over %d keys: median %.1f ms, worst %.1f ms; %d of %d shown in the first frame after "
          "the key (frames came every %.1f ms, at worst %.1f ms)" % (len(lat), statistics.median(lat), max(lat),
                                                                    next_frame, len(pairs),
                                                                    statistics.median(gaps), max(gaps)))
    time.sleep(3.5)
    used = s.b.cpu_seconds()
    time.sleep(5)
    print("idle CPU waiting for a key: %.2f%% of one core (all the browser's processes)"
          % ((s.b.cpu_seconds() - used) / 5 * 100))
    files, moved = first_visit_moves(s.page, web_dir)
    for name, size, packed in files:
        print("%-22s %7d bytes, %6d gzipped" % (name, size, packed))
    print("a first visit moves %.1f KB gzipped (%d files)" % (moved / 1024, len(files)))


# Each row: the tuning, the tone's bytes a cycle and the sound's bytes (the
# issue's 65,535 where that lasts a few seconds at most, else about 6 s).
LOAD_SOUNDS = [(0, 200, 65535), (64, 24, 65535), (256, 8, 16800)]


def spin_every_core():
    """A busy loop on every core: the processes, to end with end_spinning()."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() or 1)]


def end_spinning(spinners):
    for p in spinners:
        p.kill()
    for p in spinners:
        p.wait()


def measure_load(session, plays=20):
    """The sound through the worklet with every core busy: `plays` plays at each
    tuning of LOAD_SOUNDS, each judged as the sound check judges it."""
    s = session
    work = tempfile.mkdtemp(prefix="zummarix-web-load-")
    names, wants = [], []
    for tuning, period, count in LOAD_SOUNDS:
        # Half a step off zero, so no byte is the DAC's middle held for long.
        tone = bytes(128 + int(round(100 * math.sin(2 * math.pi * (i + 0.5) / period))) for i in range(count))
        names.append(os.path.join(work, "t%d.raw" % tuning))
        with open(names[-1], "wb") as f:
            f.write(tone)
        per_second = 1e9 / ((tuning + 1) * 1380 + 1200)  # on the emulated processor
        wants.append((per_second / period, count / per_second))
    s.fresh(tap_audio=True)
    s.upload(names)
    s.open("?args=" + "+".join(os.path.basename(n) for n in names))
    s.page.eval("zummarix.audio.start(), true")
    s.page.wait_for("zummarix.audio.worklet()", timeout=10)
    s.keys("x")
    spinners = spin_every_core()
    try:
        time.sleep(2)
        print("%d busy loops, one a core; load average %.1f" % (len(spinners), os.getloadavg()[0]), flush=True)
        tuning_now = 64
        for slot, ((tuning, period, count), (want_hz, want_s)) in enumerate(zip(LOAD_SOUNDS, wants)):
            steps = (tuning - tuning_now) // 2
            s.keys(("Tab " if slot else "") + ("Right " * steps if steps > 0 else "Left " * -steps))
            tuning_now = tuning
            gapped = gaps = longest = 0
            hz_err, s_err, failed = [], [], []
            time.sleep(1.1)  # the browser's underrun count is renewed once a second
            missed = s.page.eval("zummarix.audio.underruns()")
            for _ in range(plays):
                heard = s.hear("9")
                got = judge(*heard[:2], want_hz) if not isinstance(heard, str) else heard
                if isinstance(got, str):
                    failed.append(got)
                    continue
                rate = heard[1]
                gapped += 1 if got["gaps"] else 0
                gaps += got["gaps"]
                longest = max(longest, got["longest"] * 1000 / rate if got["longest"] >= 4 else 0)
                hz_err.append(abs(got["hz"] / want_hz - 1))
                s_err.append(abs(got["s"] - want_s))
            time.sleep(1.1)
            if missed:
                now = s.page.eval("zummarix.audio.underruns()")
                missed = "; the browser counted %d underruns, %.1f ms in all" % (
                    now["events"] - missed["events"], (now["seconds"] - missed["seconds"]) * 1000)
            print("tuning %3d (%.2f Hz for %.3f s, %d bytes): %d plays, %d with a gap, %d gaps, longest %.1f ms; "
                  "pitch error at most %.3f%%, length error at most %.1f ms%s; load average %.1f%s"
                  % (tuning, want_hz, want_s, count, plays, gapped, gaps, longest,
                     max(hz_err, default=0) * 100, max(s_err, default=0) * 1000, missed or "",
                     os.getloadavg()[0], "; not judged: " + "; ".join(failed) if failed else ""), flush=True)
    finally:
        end_spinning(spinners)
        shutil.rmtree(work, ignore_errors=True)


def screenshots(session, directory):
    """The pictures the README shows: the page at work, and the farewell."""
    s = session
    os.makedirs(directory, exist_ok=True)
    s.fresh()
    s.keys("x Tab 1")
    s.page.screenshot(os.path.join(directory, "web-page.png"))
    s.keys("0 0 i", wait=False)
    s.page.wait_for("zummarix.ended() !== null", timeout=30)
    s.page.screenshot(os.path.join(directory, "web-farewell.png"))
    print("written: web-page.png, web-farewell.png in " + directory)


# ---- Main -----------------------------------------------------------------------------------


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--web", default=os.path.join(TOP, "build-web"), help="the built page")
    ap.add_argument("--headless", default=os.path.join(TOP, "build", "zummarix-headless"))
    ap.add_argument("--measure", action="store_true", help="print the speed figures instead")
    ap.add_argument("--measure-load", action="store_true",
                    help="print the sound's gaps, pitch and length with every core busy instead")
    ap.add_argument("--screenshots", metavar="DIR", help="write the README's screenshots into DIR instead")
    ap.add_argument("--only", help="run only the checks of this group (screens typed page files sound idle)")
    ap.add_argument("--browser", choices=("chromium", "firefox"), default="chromium",
                    help="Chromium over its DevTools protocol, or Firefox ESR over WebDriver BiDi")
    opts = ap.parse_args()
    if opts.browser == "firefox":
        return main_firefox(opts)

    server, base = serve_built_page(opts)
    if not server:
        return 1
    try:
        browser = cdp.Browser()
    except (cdp.BrowserError, OSError) as e:
        print("web: browser checks skipped: Chromium cannot start here (%s)" % e)
        print("web: 0 passed, 0 failed, 1 skipped")
        return 0
    keep = tempfile.mkdtemp(prefix="zummarix-web-failures-")
    try:
        session = Session(browser, base)
        if opts.measure:
            measure(session, opts.web)
            return 0
        if opts.measure_load:
            measure_load(session)
            return 0
        if opts.screenshots:
            screenshots(session, opts.screenshots)
            return 0
        checks = Checks(session, Runner(opts.headless), keep)
        groups = [("screens", checks.screens), ("typed", checks.typed_ahead), ("page", checks.page),
                  ("files", checks.files),
                  ("sound", checks.sound), ("idle", checks.idle_cpu)]
        for name, group in groups:
            if not opts.only or opts.only == name:
                group()
    finally:
        browser.close()
        server.shutdown()
    return summary("web", checks.results, keep)


def serve_built_page(opts):
    """The built page served on 127.0.0.1, and its address; (None, None) when
    the page or the runner is missing."""
    for path in (os.path.join(opts.web, "index.html"), opts.headless):
        if not os.path.exists(path):
            print("web: %s is missing (bash tools/web.sh builds the page)" % path)
            return None, None
    server = serve(opts.web)
    return server, "http://127.0.0.1:%d/" % server.server_address[1]


def main_firefox(opts):
    """The checks that need nothing of Chromium's own protocol, in Firefox:
    the screens, and a sound added, edited, saved, downloaded and kept.
    The others (typed ahead, which clears storage, the page's keys and tabs,
    the sound's tap, which needs an audio device, and CPU use) run in
    Chromium only."""
    server, base = serve_built_page(opts)
    if not server:
        return 1
    try:
        browser = bidi.Browser()
    except (bidi.BrowserError, OSError) as e:
        print("web in Firefox: browser checks skipped: Firefox cannot start here (%s)" % e)
        print("web in Firefox: 0 passed, 0 failed, 1 skipped")
        return 0
    keep = tempfile.mkdtemp(prefix="zummarix-web-firefox-failures-")
    try:
        checks = Checks(FirefoxSession(browser, base), Runner(opts.headless), keep)
        for name, group in (("screens", checks.screens), ("files", checks.files)):
            if not opts.only or opts.only == name:
                group()
    finally:
        browser.close()
        server.shutdown()
    return summary("web in Firefox", checks.results, keep)


def summary(label, results, keep, skipped=None):
    """The count of the checks; failed ones keep their pictures in `keep`. The exit status."""
    failed = [n for n, e in results if e]
    if not failed:
        shutil.rmtree(keep, ignore_errors=True)
    print("%s: %d passed, %d failed%s" % (label, len(results) - len(failed), len(failed),
                                          "" if skipped is None else ", %d skipped" % skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
