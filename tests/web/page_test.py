#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page as users meet it, beside browser_test.py (same browser, same
runner): full storage, tabs that wait, Esc in full screen, the layout at
phone and laptop sizes, the touch key pad, dead keys, audio import, names
offered on adding, the key table, and working offline once visited.

    python3 tests/web/page_test.py             # the checks
    python3 tests/web/page_test.py --only tabs # one group

Cases that need what headless Chromium lacks are skipped, saying so.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bidi  # noqa: E402
import browser_test as bt  # noqa: E402
import cdp  # noqa: E402

SAVE_AS = "1 2 " + "Backspace " * 9 + '"%s" Enter'   # the File menu's Save, a new name typed


KEYPAD_SELECTORS = {"Tab": "[data-key=Tab]", "Esc": "[data-key=Escape]", "Backspace": "[data-key=Backspace]",
                    "Enter": "[data-key=Enter]:not([data-mods])", "Ctrl+Enter": "[data-key=Enter][data-mods='2']",
                    "Home": "[data-key=Home]", "End": "[data-key=End]", "Ctrl+Z": "[data-key=z][data-mods='2']",
                    "Ctrl+Y": "[data-key=y][data-mods='2']"}
for _arrow in ("Left", "Right", "Up", "Down"):
    KEYPAD_SELECTORS[_arrow] = "[data-key=Arrow%s]:not([data-mods])" % _arrow
    KEYPAD_SELECTORS["Ctrl+" + _arrow] = "[data-key=Arrow%s][data-mods='2']" % _arrow
PHONE = {"width": 360, "height": 640, "deviceScaleFactor": 2, "mobile": True}

# The picture as laid out, judged in the page: None, or what is wrong.
LAYOUT_JS = """(() => {
  const c = zummarix.canvas(), f = zummarix.frame(), s = zummarix.shown();
  const r = c.getBoundingClientRect(), dpr = devicePixelRatio;
  // (Layout keeps sizes in 64ths of a CSS pixel: painting snaps them to device pixels.)
  const deviceW = Math.round(r.width * dpr), deviceH = Math.round(r.height * dpr);
  const problems = [];
  if (Math.abs(r.width * dpr - s.deviceW) > 0.1 || Math.abs(r.height * dpr - s.deviceH) > 0.1)
    problems.push('shown ' + deviceW + 'x' + deviceH + ' device pixels, laid out ' + s.deviceW + 'x' + s.deviceH);
  if (Math.abs(deviceW * 3 / (deviceH * 4) - 1) > 0.05) problems.push('not 4:3: ' + deviceW + 'x' + deviceH);
  // Each column: a whole number of the drawn canvas's pixels, filtered to the size shown.
  if (c.width % f.width || c.height % f.height) problems.push('the canvas is no whole stretch: ' + c.width);
  const rendering = getComputedStyle(c).imageRendering;
  if (c.width === deviceW && c.height === deviceH) {
    if (rendering !== 'pixelated') problems.push('a whole multiple filtered');
  } else if (c.width < deviceW || c.height < deviceH || rendering === 'pixelated') {
    problems.push('columns of unequal width: ' + c.width + ' canvas pixels shown as ' + deviceW + ' (' + rendering + ')');
  }
  // The drawn canvas is the framebuffer, each pixel a block.
  const sx = c.width / f.width, sy = c.height / f.height;
  const big = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const small = f.getContext('2d').getImageData(0, 0, f.width, f.height).data;
  let wrong = 0;
  for (let y = 0; y < f.height; y += 3) for (let x = 0; x < f.width; ++x) {
    const at = ((y * sy + (sy >> 1)) * c.width + x * sx + (sx >> 1)) * 4;
    if ((big[at] > 127) !== (small[(y * f.width + x) * 4] > 127)) ++wrong;
  }
  if (wrong) problems.push(wrong + ' pixels not as in the framebuffer');
  const stage = document.getElementById('stage').getBoundingClientRect();
  const list = document.getElementById('files').getBoundingClientRect();
  if (innerWidth < 720) {
    if (r.width < innerWidth - 1) problems.push('the picture is ' + r.width + ' of ' + innerWidth + ' px wide');
    if (list.top < r.bottom) problems.push('the list is not below the picture');
  } else {
    const fit = Math.min(stage.width - 16, (stage.height - 16) * 4 / 3) * dpr;
    if (deviceW < 0.8 * fit) problems.push('the picture is ' + deviceW + ' of ' + fit + ' device pixels wide');
  }
  return problems.join(', ') || null;
})()"""


def png_grey(data):
    """A screenshot (8-bit RGB or RGBA PNG) as width, height and its red channel."""
    pos, idat, width, height, kind = 8, [], 0, 0, 0
    while pos < len(data):
        n = struct.unpack(">I", data[pos:pos + 4])[0]
        tag, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        pos += 12 + n
        if tag == b"IHDR":
            width, height, _, kind = struct.unpack(">IIBB", body[:10])
        elif tag == b"IDAT":
            idat.append(body)
    raw, bpp = zlib.decompress(b"".join(idat)), {2: 3, 6: 4}[kind]
    stride, out, prev, i = width * bpp, bytearray(width * height), bytearray(width * bpp), 0
    for y in range(height):
        kind_of_filter, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b, c = prev[x], (prev[x - bpp] if x >= bpp else 0)
            if kind_of_filter == 1:
                line[x] = (line[x] + a) & 255
            elif kind_of_filter == 2:
                line[x] = (line[x] + b) & 255
            elif kind_of_filter == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out[y * width:(y + 1) * width] = line[0::bpp]
        prev = line
    return width, height, out


class PageChecks(bt.Checks):
    def __init__(self, session, runner, keep_dir):
        super().__init__(session, runner, keep_dir)
        self.skipped = []

    def skip(self, name, why):
        self.skipped.append(name)
        print("skip %s: %s" % (name, why), flush=True)

    @property
    def origin(self):
        return self.s.base.rstrip("/")

    def clear_storage(self):
        """The origin's data gone, and its usage back to nothing (the clearing ends in its own time)."""
        self.s.page.call("Storage.clearDataForOrigin", {"origin": self.origin, "storageTypes": "all"})
        deadline = time.monotonic() + 10
        while self.s.page.call("Storage.getUsageAndQuota", {"origin": self.origin})["usage"] > 0:
            if time.monotonic() > deadline:
                raise cdp.BrowserError("the origin's storage is not cleared")
            time.sleep(0.1)

    def settled_usage(self):
        """The origin's usage once four readings a quarter second apart agree."""
        readings = []
        deadline = time.monotonic() + 15
        while len(readings) < 4 or len(set(readings[-4:])) > 1:
            if time.monotonic() > deadline:
                raise cdp.BrowserError("the origin's usage does not settle: %s" % readings[-8:])
            readings.append(self.s.page.call("Storage.getUsageAndQuota", {"origin": self.origin})["usage"])
            time.sleep(0.25)
        return readings[-1]

    def new_tab(self):
        """Another tab of the page's origin: the session's own is left first, so the new one has the turn."""
        self.s.page.navigate("about:blank")
        return cdp.Page(self.s.b)

    def note(self, element="store-note"):
        return self.s.page.eval("document.getElementById(%r).textContent" % element)

    # ---- 1: full storage never hangs

    def storage(self):
        def quota(size):
            params = {"origin": self.origin}
            if size is not None:
                params["quotaSize"] = size
            self.s.page.call("Storage.overrideQuotaForOrigin", params)

        # The page's own files, kept for offline use, would take the room the
        # quotas leave: no service worker in these cases.
        hide = self.s.page.call("Page.addScriptToEvaluateOnNewDocument", {
            "source": "Object.defineProperty(navigator, 'serviceWorker', { get: () => undefined });"})

        def first_visit_full():
            self.clear_storage()
            quota(1)
            try:
                self.s.open()          # the title waits for its key: the program runs
                self.s.keys("x")
                note = self.note()
                if not note.startswith("Storage is full: ") or not all(n in note for n in bt.DEMO_SOUNDS):
                    return "the page says %r about the unstored demo sounds" % note
            finally:
                quota(None)
        self.check("a first visit with the storage full runs the program and says what is not kept",
                   first_visit_full)

        def save_refused():
            # Room for what a first visit stores, not for one sound more (slot 1's is 47,221 bytes).
            # Measured where the check below stands (after the title the
            # program writes its zummarix.cfg) and once the browser's count of
            # it has settled: read right after a store, the count lags behind
            # on a busy machine, and the same files then no longer fit.
            self.clear_storage()
            self.s.open()
            self.s.keys("x")
            self.s.page.wait_for("zummarix.stored() && zummarix.files().includes('zummarix.cfg')")
            first = self.settled_usage()
            self.s.page.navigate("about:blank")
            self.clear_storage()
            quota(int(first) + 20000)
            try:
                self.s.open()
                self.s.keys("x")
                if self.note():
                    return "a note before anything was refused: %r" % self.note()
                self.s.keys("x " + SAVE_AS % "big.raw")
                if "big.raw" not in self.s.page.eval("zummarix.files()"):
                    return "the saved file is not in the directory"
                note = self.note()
                if not note.startswith("Storage is full: big.raw is kept until the page is closed"):
                    return "the page says %r after the refused save" % note
                # The program goes on: the saved file loads, and 0 i ends it.
                self.s.keys('0 1 1 "big.raw" Enter 0')
                want = self.headless_screen("x " + SAVE_AS % "big.raw" + ' 0 1 1 "big.raw" Enter 0', {})
                problem = bt.compare_screens("after a refused save", self.s.canvas(), want, self.keep)
                if problem:
                    return problem
                self.s.keys("0 i", wait=False)
                self.s.page.wait_for("zummarix.ended() !== null", timeout=20)
            finally:
                quota(None)
        self.check("a save the full storage refuses: the program goes on, the file is kept for the visit, "
                   "the page says so", save_refused)
        self.s.page.call("Page.removeScriptToEvaluateOnNewDocument", {"identifier": hide["identifier"]})

        def no_indexeddb():
            page = self.new_tab()
            try:
                page.call("Page.addScriptToEvaluateOnNewDocument",
                          {"source": "Object.defineProperty(window, 'indexedDB', { get: () => undefined });"})
                page.navigate(self.s.base)
                page.wait_for("window.zummarix && zummarix.idle()", timeout=30)
                note = page.eval("document.getElementById('files-note').textContent")
                if "keeps no files" not in note:
                    return "no word that nothing is kept (%r)" % note
                if page.eval("document.getElementById('farewell').textContent"):
                    return "the page shows %r" % page.eval("document.getElementById('farewell').textContent")
            finally:
                self.s.b.call("Target.closeTarget", {"targetId": page.target})
        self.check("a browser without IndexedDB runs the program on files in memory, saying so", no_indexeddb)

    # ---- 3: one tab at a time, keys typed while waiting dropped

    def tabs(self):
        def waiting_tab(without_locks):
            self.s.fresh()
            self.s.keys("x")
            second = cdp.Page(self.s.b)
            script = "Object.defineProperty(navigator, 'locks', { get: () => undefined });"
            try:
                if without_locks:
                    # The running tab must take its turn the same way: opened again without locks.
                    first = cdp.Page(self.s.b)
                    for page in (first, second):
                        page.call("Page.addScriptToEvaluateOnNewDocument", {"source": script})
                    self.s.b.call("Target.closeTarget", {"targetId": self.s.page.target})
                    self.s.use(first)
                    self.s.open()
                    self.s.keys("x")
                    if self.s.page.eval("!!navigator.locks"):
                        return "the browser's Web Locks could not be hidden"
                second.navigate(self.s.base)
                second.wait_for("window.zummarix && zummarix.waitingForAnotherTab()", timeout=10)
                # Typed into the waiting tab: reverse the first sound and save it over the demo copy.
                self.s.b.call("Target.activateTarget", {"targetId": second.target})
                for code, key, vk, text, mods in bt.script_events('x 5 i 1 2 Enter 0'):
                    second.key(code, key, text, mods, vk)
                if "runs in this tab" not in second.eval("document.getElementById('add-status').textContent"):
                    return "the waiting tab does not say why sounds cannot be added"
                # The first tab's program ends: its turn passes, the tab stays open.
                self.s.b.call("Target.activateTarget", {"targetId": self.s.page.target})
                self.s.keys("0 i", wait=False)
                self.s.page.wait_for("zummarix.ended() !== null", timeout=20)
                self.s.b.call("Target.activateTarget", {"targetId": second.target})  # frames come to a shown tab
                second.wait_for("zummarix.idle()", timeout=30)
                if second.eval("zummarix.frames()") == 0 or second.eval("zummarix.waitingForAnotherTab()"):
                    return "the waiting tab did not start"
                want = self.headless_screen("", {})
                problem = bt.compare_screens("the waiting tab, started", self.s_canvas(second), want, self.keep)
                if problem:
                    return "keys typed while waiting reached the program: " + problem
                if self.s.page.eval("document.getElementById('add-button').disabled") is not True:
                    return "the ended tab still offers to add sounds"
            finally:
                self.s.b.call("Target.closeTarget", {"targetId": self.s.page.target})
                self.s.use(second)
        self.check("a waiting tab drops its keys and starts when the running tab's program ends",
                   lambda: waiting_tab(False))
        self.check("without Web Locks a lease in localStorage keeps one tab at a time",
                   lambda: waiting_tab(True))

    # ---- 2: Esc in full screen reaches the program

    def escape(self):
        name = "in full screen Esc is locked for the program and leaves the edit views"
        self.s.fresh()
        if not self.s.page.eval("!!(navigator.keyboard && navigator.keyboard.lock)"):
            self.skip(name, "this Chromium has no Keyboard Lock API")
            return

        def body():
            self.s.keys("x")
            self.s.page.key("Enter", "Enter", "\r", 1, 13)  # Alt+Enter
            self.s.page.wait_for("document.fullscreenElement !== null", timeout=5)
            self.s.page.wait_for("zummarix.escapeLock.locked", timeout=5)
            self.s.keys("2 Up Enter Esc 7 Esc")
            problems = []
            if self.s.page.eval("document.fullscreenElement === null"):
                problems.append("Esc left full screen")
            if "hold Esc" not in self.s.page.eval("document.getElementById('hint').textContent"):
                problems.append("the hint does not say how to leave full screen")
            problem = bt.compare_screens("Esc in full screen", self.s.canvas(),
                                         self.headless_screen("x 2 Up Enter Esc 7 Esc", {}), self.keep)
            if problem:
                problems.append(problem)
            self.s.page.eval("document.exitFullscreen(), true")
            self.s.page.wait_for("!zummarix.escapeLock.locked && document.fullscreenElement === null", timeout=5)
            return "; ".join(problems) or None
        self.check(name, body)

    # ---- 4: the layout for the viewport, sharp scaling, the key pad

    def layout(self):
        sizes = [(390, 844), (800, 600), (1280, 800), (1366, 768), (1920, 1080)]

        def body():
            problems = []
            try:
                self.s.fresh()
                self.s.keys("x")
                # (Each step changes the size: emulating another ratio alone fires no event.)
                for dpr in (1, 2, 3):
                    for w, h in sizes:
                        self.s.page.call("Emulation.setDeviceMetricsOverride",
                                         {"width": w, "height": h, "deviceScaleFactor": dpr, "mobile": w < 720})
                        self.s.page.wait_for("zummarix.shown().ratio === %d && zummarix.canvas()"
                                             ".getBoundingClientRect().width > 0" % dpr, timeout=5)
                        self.s.page.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
                        problem = self.s.page.eval(LAYOUT_JS)
                        if problem:
                            problems.append("%dx%d at %d: %s" % (w, h, dpr, problem))
                # What the screen shows at a whole multiple: the framebuffer, each pixel one block.
                self.s.page.call("Emulation.setDeviceMetricsOverride",
                                 {"width": 1366, "height": 768, "deviceScaleFactor": 2, "mobile": False})
                self.s.page.wait_for("zummarix.shown().ratio === 2 && zummarix.shown().exact", timeout=5)
                self.s.page.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
                left, top = self.s.page.eval("(() => { const r = zummarix.canvas().getBoundingClientRect(); "
                                             "return [Math.round(r.left * 2), Math.round(r.top * 2)]; })()")
                shown = self.s.page.eval("zummarix.shown()")
                width, _, screen = png_grey(base64.b64decode(
                    self.s.page.call("Page.captureScreenshot", {"format": "png"})["data"]))
                fw, fh, frame = self.s.canvas()
                sx, sy = shown["stretchX"], shown["stretchY"]
                # (Where the painting snaps the picture to device pixels: the best place nearby.)
                wrong = min(sum(1 for y in range(0, fh * sy, 3) for x in range(fw * sx)
                                if (screen[(top + dy + y) * width + left + dx + x] > 127)
                                != bool(frame[(y // sy) * fw + x // sx]))
                            for dx in (-1, 0, 1) for dy in (-1, 0, 1))
                if wrong:
                    problems.append("at 1366x768 at 2, %d device pixels differ from the framebuffer's blocks" % wrong)
            finally:
                self.s.page.call("Emulation.clearDeviceMetricsOverride")
            return "; ".join(problems) or None
        self.check("at phone and laptop sizes the picture fills the width it has, every column equally wide",
                   body)

        def touch_session():
            # On the key pad: the title's key, two slots on, the tuning, Load
            # with a typed name, then Volume up and applied.
            pad = ["Tab", "Tab", "Right", "Right", "1", "1", "text:drum.raw", "Enter", "0", "2", "Up", "Enter",
                   "Esc"]
            keys = 'Tab Tab Right Right 1 1 "drum.raw" Enter 0 2 Up Enter Esc'
            try:
                self.s.page.call("Emulation.setDeviceMetricsOverride",
                                 {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
                self.s.page.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
                self.s.fresh()
                if not self.s.page.eval("document.body.classList.contains('keypad')"):
                    return "no key pad on a touch screen without a keyboard"
                for press in pad:
                    if press.startswith("text:"):
                        self.s.page.eval("document.getElementById('keypad-text').value = %r, true" % press[5:])
                        self.tap("#keypad-form button")
                    else:
                        self.tap("#keypad button[data-key]" + KEYPAD_SELECTORS.get(press, "[data-key=%r]" % press))
                    self.s.wait_idle()
                problem = bt.compare_screens("typed on the key pad", self.s.canvas(),
                                             self.headless_screen(keys, {}), self.keep)
                if problem:
                    return problem
                if self.s.page.eval("document.activeElement !== zummarix.canvas()"):
                    return "the focus left the canvas"
            finally:
                self.s.page.call("Emulation.setTouchEmulationEnabled", {"enabled": False})
                self.s.page.call("Emulation.clearDeviceMetricsOverride")
        self.check("a session typed on the touch key pad = the runner fed the same keys", touch_session)

        def on_a_phone(body, metrics=PHONE):
            def run():
                try:
                    self.s.page.call("Emulation.setDeviceMetricsOverride", metrics)
                    self.s.page.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
                    self.s.fresh()
                    return body()
                finally:
                    self.s.page.eval("document.fullscreenElement && document.exitFullscreen(), true")
                    self.s.page.call("Emulation.setTouchEmulationEnabled", {"enabled": False})
                    self.s.page.call("Emulation.clearDeviceMetricsOverride")
            return run

        def pad(presses):
            for press in presses.split():
                if press.startswith("text:"):
                    self.s.page.eval("document.getElementById('keypad-text').value = %r, true" % press[5:])
                    self.tap("#keypad-form button")
                else:
                    self.tap("#keypad button[data-key]" + KEYPAD_SELECTORS.get(press, "[data-key=%r]" % press))
                self.s.wait_idle()

        def cut_and_undo():
            # Cut with both cursors moved (Ctrl+arrows and Home/End move the second),
            # applied, taken back and done again, then saved: all by touch.
            keys = ("Esc 4 Right Right Right Ctrl+Right Left Left Home Right End Ctrl+Left Right Right Enter Esc "
                    "Ctrl+Z Ctrl+Y Ctrl+Z Tab Tab Tab ")
            pad(keys)
            want = self.headless_screen(keys, {})
            problem = bt.compare_screens("a Cut and its undo on the pad", self.s.canvas(), want, self.keep)
            if problem:
                return problem
            save = "Ctrl+Y 1 2 " + "Backspace " * 9
            pad(save + "text:cut.raw Enter 0")
            self.s.page.wait_for("zummarix.files().includes('cut.raw')")
            d, _ = self.runner.run(keys + save + '"cut.raw" Enter 0', args=bt.DEMO_SOUNDS, files=bt.demo_files())
            try:
                with open(os.path.join(d, "cut.raw"), "rb") as f:
                    cut = f.read()
            finally:
                shutil.rmtree(d, ignore_errors=True)
            if len(cut) >= 47222:
                return "the runner's Cut removed nothing: no test"
            if self.s.stored("cut.raw") != cut:
                return "the saved cut.raw differs from the runner's (%d bytes, the runner's %d)" % (
                    len(self.s.stored("cut.raw")), len(cut))
        self.check("on the pad alone: Cut with both cursors moved, undone and redone, saved = the runner",
                   on_a_phone(cut_and_undo))

        def full_screen_keeps_the_pad():
            pad("Esc")  # the title's key
            self.tap("#keypad-fullscreen")
            self.s.page.wait_for("document.fullscreenElement !== null", timeout=5)
            problems = []
            inside = self.s.page.eval("""(() => { const f = document.fullscreenElement;
                return ['keypad', 'screen'].filter(id => !f.contains(document.getElementById(id))); })()""")
            if inside:
                problems.append("full screen leaves out " + ", ".join(inside))
            self.s.page.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))")
            # Both on the screen, side by side or one above the other, the picture a good share of it.
            boxes = self.s.page.eval("""(() => { const b = (id) => document.getElementById(id).getBoundingClientRect();
                const p = b('keypad'), c = b('screen');
                return { overlap: p.left < c.right - 1 && c.left < p.right - 1 && p.top < c.bottom - 1 && c.top < p.bottom - 1,
                         outside: [p, c].some(r => r.left < -1 || r.top < -1 || r.right > innerWidth + 1
                                                  || r.bottom > innerHeight + 1),
                         share: c.width * c.height / (innerWidth * innerHeight),
                         key: Math.min(...Array.from(document.querySelectorAll('#keypad button'),
                                                     k => k.getBoundingClientRect().width)) }; })()""")
            if boxes["overlap"] or boxes["outside"] or boxes["share"] < 1 / 3 or boxes["key"] < 44:
                problems.append("the picture and the pad do not both fit: %s" % boxes)
            pad("Tab 2 Up Enter Esc")
            problem = bt.compare_screens("typed on the pad in full screen", self.s.canvas(),
                                         self.headless_screen("Esc Tab 2 Up Enter Esc", {}), self.keep)
            if problem:
                problems.append(problem)
            self.tap("#keypad-fullscreen")
            self.s.page.wait_for("document.fullscreenElement === null", timeout=5)
            return "; ".join(problems) or None
        self.check("full screen on a touch screen keeps the pad below the picture, with a key to leave",
                   on_a_phone(full_screen_keeps_the_pad))
        self.check("full screen on a phone held sideways keeps the pad beside the picture",
                   on_a_phone(full_screen_keeps_the_pad, dict(PHONE, width=844, height=390)))

        def phone_page():
            problems = []
            header = self.s.page.eval("document.querySelector('header').getBoundingClientRect().height")
            if header > 80:
                problems.append("the header takes %d of 640 px" % header)
            narrow = self.s.page.eval("Math.min(...Array.from(document.querySelectorAll('#keypad button'),"
                                      " b => b.getBoundingClientRect().width))")
            if narrow < 44:
                problems.append("a pad key is %.0f px wide" % narrow)
            hint = self.s.page.eval("document.getElementById('hint').textContent")
            if "Alt+Enter" in hint or "hold Esc" in hint:
                problems.append("the hint speaks of keys a touch screen lacks: %r" % hint)
            return "; ".join(problems) or None
        def soft_keyboard():
            pad("Esc 1")
            if self.s.page.eval("document.activeElement !== zummarix.canvas()"):
                return "the File menu alone took the focus from the canvas"
            pad("1")
            if self.s.page.eval("document.activeElement.id") != "text-entry":
                return "the Load field left the focus with %r: no soft keyboard" % self.s.page.eval(
                    "document.activeElement.id || document.activeElement.tagName")
            # What a soft keyboard types: text put into the focused input.
            self.s.page.call("Input.insertText", {"text": "drum.raw"})
            self.s.wait_idle()
            pad("Enter")
            if self.s.page.eval("document.activeElement !== zummarix.canvas()"):
                return "the focus stayed with the text input after the field"
            pad("0")
            return bt.compare_screens("typed on the soft keyboard", self.s.canvas(),
                                      self.headless_screen('Esc 1 1 "drum.raw" Enter 0', {}), self.keep)
        self.check("a field asking for a name opens the soft keyboard at once, and what it types reaches "
                   "the field", on_a_phone(soft_keyboard))

        self.check("at 360x640 on a touch screen: a short header, pad keys at least 44 px wide, a hint "
                   "without Alt+Enter", on_a_phone(phone_page))

    # ---- 8: audio files as the converter imports them

    def imports(self):
        work = tempfile.mkdtemp(prefix="zummarix-web-import-")
        convert = os.path.join(os.path.dirname(self.runner.exe), "zummarix-convert")
        # A sound to make FLAC and Ogg files of, with the converter's export (48 kHz, 16 bits).
        source = os.path.join(work, "source.raw")
        with open(source, "wb") as f:
            f.write(bytes(128 + int(100 * bt.math.sin(i / 3.0) * bt.math.sin(i / 700.0)) for i in range(9000)))

        def one(kind, tuning_keys, tuning, exact, machine=None):
            def body():
                made = os.path.join(work, "tone." + kind)
                if kind == "wav":
                    # At 11,025 a second, 16 bits: resampled by a ratio where single
                    # precision rounded differently in the page and natively.
                    with bt.wave.open(made, "wb") as w:
                        w.setnchannels(1)
                        w.setsampwidth(2)
                        w.setframerate(11025)
                        w.writeframes(b"".join(struct.pack("<h", int(20000 * bt.math.sin(i / 3.0)
                                                                      * bt.math.sin(i / 700.0)))
                                               for i in range(30000)))
                elif subprocess.call([convert, "export", source, made], stderr=subprocess.DEVNULL) != 0:
                    return "zummarix-convert could not export a ." + kind
                native = os.path.join(work, "native-%s.raw" % kind)
                machine_args = ["--machine", machine] if machine else []
                if subprocess.call([convert, "import", made, native, "--tuning", str(tuning)] + machine_args,
                                   stderr=subprocess.DEVNULL) != 0:
                    return "zummarix-convert could not import its own ." + kind
                with open(native, "rb") as f:
                    want = f.read()
                self.s.fresh("?machine=" + machine if machine else "")
                self.s.keys("x " + tuning_keys)
                self.s.upload([made], stored_as=["tone.raw"])
                got = self.s.stored("tone.raw")
                if len(got) != len(want):
                    return "%d bytes, the converter made %d" % (len(got), len(want))
                worst = max(abs(a - b) for a, b in zip(got, want))
                print("     %s at tuning %d: %d bytes, %d differ, by %d levels at most"
                      % (kind, tuning, len(got), sum(1 for a, b in zip(got, want) if a != b), worst))
                if exact and got != want:
                    return "the bytes differ from the converter's (by %d levels at most)" % worst
                if worst > 1:
                    return "the bytes stray %d levels from the converter's" % worst
            return body
        self.check("a FLAC added to the page has zummarix-convert import's bytes", one("flac", "Right Left", 64, True))
        self.check("a WAV at 11,025 Hz added to the page has zummarix-convert import's bytes",
                   one("wav", "Right Left", 64, True))
        self.check("an Ogg added to the page is within a level of zummarix-convert import",
                   one("ogg", "Right Left", 64, False))
        # The period machine sets the byte rate a tuning plays at, in the page as in the converter.
        self.check("?machine=286: a FLAC added has zummarix-convert import --machine 286's bytes",
                   one("flac", "Right Left", 64, True, machine="286"))
        shutil.rmtree(work, ignore_errors=True)

    # ---- 5: names the program can load, offered on adding

    def names(self):
        def body():
            self.s.fresh()
            self.s.keys("x")
            given = ["é.raw", "音.raw", "my sound.raw", "averyverylongname.raw", "héllo.raw", "ok.raw"]
            want = ["e.raw", "_.raw", "my_sound.raw", "averyver.raw", "hello-1.raw", "ok.raw"]
            self.s.page.eval("""(() => { const dt = new DataTransfer();
                for (const [k, n] of %s.entries()) dt.items.add(new File([new Uint8Array([100 + k, 150, 100])], n));
                document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
                return true; })()""" % json.dumps(given))
            self.s.page.wait_for("zummarix.files().includes('ok.raw')")
            stored = self.s.page.eval("zummarix.files()")
            problems = ["%s is not stored as %s" % (g, w) for g, w in zip(given, want) if w not in stored]
            listed = self.s.page.eval("Array.from(document.querySelectorAll('#file-list .name'), e => e.textContent)")
            problems += ["%s is not in the list" % w for w in want if w not in listed]
            if self.s.stored("hello.raw") == bytes([104, 150, 100]):
                problems.append("héllo.raw replaced the stored hello.raw")
            if "my sound.raw as my_sound.raw" not in self.note("add-status"):
                problems.append("the page does not say under which name (%r)" % self.note("add-status"))
            # The program loads one by the name offered.
            self.s.keys('Tab 1 1 "hello-1.raw" Enter 0')
            files = dict(bt.demo_files(), **{"hello-1.raw": bytes([104, 150, 100])})
            problem = bt.compare_screens("a file added under an offered name, loaded", self.s.canvas(),
                                         self.headless_screen('x Tab 1 1 "hello-1.raw" Enter 0', {}, files=files),
                                         self.keep)
            return "; ".join(problems + ([problem] if problem else [])) or None
        self.check("files whose names the File menu cannot take are added under names it can, said so", body)

    # ---- a long session: the undo history fills, the heap grows

    def long_session(self):
        def body():
            steps = 1000
            sound = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(65535))  # a full slot, no two halves alike
            keys = "x " + "5 i " * steps + "Ctrl+Z " * steps + SAVE_AS % "long.raw"
            d, status = self.runner.run(keys, args=["full.raw"], files={"full.raw": sound})
            try:
                want_screen = bt.read_pgm(os.path.join(d, "final.pgm"))
                with open(os.path.join(d, "long.raw"), "rb") as f:
                    want = f.read()
            finally:
                shutil.rmtree(d, ignore_errors=True)
            self.s.fresh()
            self.s.keys("x")
            self.s.page.eval("""(() => { const dt = new DataTransfer();
                dt.items.add(new File([Uint8Array.from(atob(%r), c => c.charCodeAt(0))], 'full.raw'));
                document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
                return true; })()""" % base64.b64encode(sound).decode())
            self.s.page.wait_for("zummarix.files().includes('full.raw') && zummarix.stored()")
            self.s.open("?args=full.raw")
            self.s.keys("x")
            for done in range(100, 2 * steps + 1, 100):
                self.s.keys(("5 i " if done <= steps else "Ctrl+Z ") * 100, wait=False)
                self.s.page.wait_for("zummarix.idle() || document.body.classList.contains('ended')", timeout=60)
                if self.s.page.eval("document.body.classList.contains('ended')"):
                    return "the program stopped after %d of %d keys: %r" % (done, 2 * steps, self.note("farewell"))
            self.s.keys(SAVE_AS % "long.raw")
            self.s.page.wait_for("zummarix.stored()")
            problem = bt.compare_screens("after %d steps undone" % steps, self.s.canvas(), want_screen, self.keep)
            if problem:
                return problem
            got = self.s.stored("long.raw")
            return None if got == want else "long.raw differs from the runner's (%d bytes, %d)" % (len(got), len(want))
        self.check("1,000 steps on a full slot and undo back as far as it goes: the runner's screen and file",
                   body)

    # ---- 10: the key table

    def key_table(self):
        def body():
            self.s.fresh()
            self.s.keys("x")
            self.s.page.eval("document.getElementById('keys-button').click(), true")
            text = self.s.page.eval("document.getElementById('key-table').open && "
                                    "document.getElementById('key-table').textContent")
            if not text:
                return "the Keys button opens no key table"
            missing = [w for w in ("Hangerö", "Összemásolás", "Kivágás", "Megfordítás", "Tükrözés", "Fel-/Lefutás",
                                   "Visszhang", "Hang kiadása", "Kilépés", "Hangolás", "Gyorsrajzolás", "(i/n)",
                                   "Ctrl+Enter", "Esc leaves", "Ctrl+Z", "Ctrl+Y") if w not in text]
            if missing:
                return "the key table lacks " + ", ".join(missing)
            # Its keys are its own: Esc closes it, and the program sees none of it.
            self.s.keys("Esc")
            if self.s.page.eval("document.getElementById('key-table').open"):
                return "Esc does not close the key table"
            if self.s.page.eval("document.activeElement !== zummarix.canvas()"):
                return "the focus did not come back to the canvas"
            return bt.compare_screens("after the key table", self.s.canvas(), self.headless_screen("x", {}),
                                      self.keep)
        self.check("the Keys button shows the key table; Esc closes it, the program sees no key", body)

    # ---- 11: offline once visited, installable

    def offline(self):
        def body():
            # A server of its own, to be stopped.
            server = bt.serve(self.web_dir)
            base = "http://127.0.0.1:%d/" % server.server_address[1]
            page = cdp.Page(self.s.b)
            try:
                page.navigate(base + "?args=drum.raw")
                page.wait_for("window.zummarix && zummarix.idle()", timeout=30)
                page.wait_for("navigator.serviceWorker.ready.then(() => caches.open('zummarix-page'))"
                              ".then(c => c.keys()).then(k => k.length >= 7)", timeout=20)
                manifest = page.eval("fetch(document.querySelector('link[rel=manifest]').href).then(r => r.json())")
                sizes = [i["sizes"] for i in manifest.get("icons", [])]
                problems = []
                if "512x512" not in sizes or manifest.get("display") != "standalone":
                    problems.append("the manifest offers no app to install (%s)" % manifest)
                try:
                    errors = page.call("Page.getInstallabilityErrors").get("installabilityErrors", [])
                    if errors:
                        problems.append("not installable: %s" % [e.get("errorId") for e in errors])
                except cdp.BrowserError as e:
                    print("     installability not asked: %s" % e)
                server.shutdown()
                server.server_close()
                page.reload()
                page.wait_for("window.zummarix && zummarix.idle()", timeout=30)
                # The stored sound plays: each of its 4,950 bytes reaches the audio (a port
                # write for the worklet, or more samples than that without one).
                for code, key, vk, text, mods in bt.script_events("x 9"):
                    page.key(code, key, text, mods, vk)
                page.wait_for("zummarix.idle()", timeout=20)
                pushed = page.eval("zummarix.audio.stats.pushed")
                if pushed < 4950:
                    problems.append("offline, the stored sound gave the audio %d writes" % pushed)
                want = self.headless_screen("x 9", {"args": ["drum.raw"]})
                problem = bt.compare_screens("offline", self.s_canvas(page), want, self.keep)
                return "; ".join(problems + ([problem] if problem else [])) or None
            finally:
                self.s.b.call("Target.closeTarget", {"targetId": page.target})
                server.server_close()
        self.check("once visited the page opens with its server stopped, and a stored sound plays", body)

    # ---- the service worker never waits on a bad network, never keeps a wrong answer

    def bad_networks(self):
        state = {"mode": "good"}
        release = threading.Event()
        portal = b"<!doctype html><title>Sign in</title><p>Sign in to use this network.</p>"

        class Handler(bt.QuietHandler):
            def do_GET(self):
                mode = state["mode"]
                if mode == "silent":          # accepts, never answers
                    release.wait(120)
                    self.close_connection = True
                    return
                if mode == "portal":          # every address answered with its login page
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(portal)))
                    self.end_headers()
                    self.wfile.write(portal)
                    return
                if mode == "error":
                    self.send_error(503)
                    return
                super().do_GET()

            def end_headers(self):
                # Every visit asks the server (no answer from the browser's cache).
                self.send_header("Cache-Control", "no-cache")
                super().end_headers()

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=self.web_dir))
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        page = cdp.Page(self.s.b)
        kept_right = """Promise.all(['./', 'zummarix.js', 'zummarix.wasm'].map(n => caches.match(n)))
            .then(async ([p, j, w]) => p && j && w && (await p.text()).includes('zummarix.js')
              && /javascript/.test(j.headers.get('Content-Type')) && /wasm/.test(w.headers.get('Content-Type')))"""
        try:
            page.navigate(base + "?args=drum.raw")
            page.wait_for("window.zummarix && zummarix.idle()", timeout=30)
            page.wait_for("navigator.serviceWorker.ready.then(() => caches.open('zummarix-page'))"
                          ".then(c => c.keys()).then(k => k.length >= 7)", timeout=20)
            # The silent network last: after it the store answers at once for a while.
            for mode, what in (("portal", "a captive portal answering every address with its page"),
                               ("error", "a server answering 503"),
                               ("silent", "a network that accepts and never answers")):
                def body(mode=mode):
                    state["mode"] = mode
                    start = time.monotonic()
                    page.navigate(base + "?args=drum.raw", timeout=40)
                    page.wait_for("window.zummarix && zummarix.idle()", timeout=40)
                    took = time.monotonic() - start
                    state["mode"] = "good"
                    problems = []
                    if took > 10:
                        problems.append("the page took %.1f s to open" % took)
                    if not page.eval(kept_right):
                        problems.append("the stored files are not the page's any more")
                    want = self.headless_screen("", {"args": ["drum.raw"]})
                    problem = bt.compare_screens(mode, self.s_canvas(page), want, self.keep)
                    return "; ".join(problems + ([problem] if problem else [])) or None
                self.check("once visited the page opens from its store in seconds with " + what, body)
        finally:
            release.set()
            self.s.b.call("Target.closeTarget", {"targetId": page.target})
            server.shutdown()
            server.server_close()

    # ---- what a first visit moves

    def first_visit_size(self):
        def body():
            self.s.fresh()
            files, moved = bt.first_visit_moves(self.s.page, self.web_dir)
            print("     a first visit moves %.1f KB gzipped: %s" % (moved / 1024, ", ".join(
                "%s %.1f" % (name, packed / 1024) for name, _, packed in files)))
            return None if moved < 200 * 1024 else "a first visit moves %.1f KB gzipped" % (moved / 1024)
        self.check("a first visit moves under 200 KB gzipped", body)

    # ---- a save is never lost to a tab closed right after it

    def leaving(self):
        block = """new Promise((held) => {
            const open = indexedDB.open('/zummarix');
            open.onsuccess = () => {
              const files = open.result.transaction(['FILE_DATA'], 'readwrite').objectStore('FILE_DATA');
              const spin = () => { if (!window.zxRelease) files.count().onsuccess = spin; };
              spin();
              held(true);
            };
          })"""

        def type_into(page, script):
            for code, key, vk, text, mods in bt.script_events(script):
                page.key(code, key, text, mods, vk)

        def body():
            self.s.page.navigate("about:blank")
            self.clear_storage()
            page = cdp.Page(self.s.b)
            closed = False
            try:
                page.navigate(self.s.base)
                page.wait_for("window.zummarix && zummarix.idle() && zummarix.stored()", timeout=30)
                type_into(page, "x")
                page.wait_for("zummarix.idle()")
                # The store held back by another transaction, as a slow disk would.
                page.eval(block)
                type_into(page, SAVE_AS % "late.raw")
                time.sleep(0.5)
                self.s.b.drop_events()
                page.call("Page.close")
                try:
                    self.s.b.wait_event("Page.javascriptDialogOpening", session=page.session, timeout=5,
                                        predicate=lambda p: p.get("type") == "beforeunload")
                except cdp.BrowserError:
                    closed = True
                    return "the tab closed with its save not stored, unasked"
                page.call("Page.handleJavaScriptDialog", {"accept": False})
                page.eval("window.zxRelease = true")
                page.wait_for("zummarix.idle() && zummarix.stored() && zummarix.files().includes('late.raw')")
                saved = base64.b64decode(page.eval("zummarix.fileBase64('late.raw')"))
                # Everything stored: closing asks nothing.
                self.s.b.drop_events()
                page.call("Page.close")
                try:
                    self.s.b.wait_event("Page.javascriptDialogOpening", session=page.session, timeout=2)
                    page.call("Page.handleJavaScriptDialog", {"accept": True})
                    return "closing asked with everything stored"
                except cdp.BrowserError:
                    closed = True
                again = cdp.Page(self.s.b)
                try:
                    again.navigate(self.s.base)
                    again.wait_for("window.zummarix && zummarix.idle()", timeout=30)
                    if "late.raw" not in again.eval("zummarix.files()"):
                        return "late.raw is not kept after the tab was closed"
                    if base64.b64decode(again.eval("zummarix.fileBase64('late.raw')")) != saved:
                        return "the kept late.raw is not the one saved"
                finally:
                    self.s.b.call("Target.closeTarget", {"targetId": again.target})
                return None
            finally:
                if not closed:
                    try:
                        self.s.b.call("Target.closeTarget", {"targetId": page.target})
                    except cdp.BrowserError:
                        pass
        self.check("closing the tab while a save is being stored asks first; the save is kept", body)

    # ---- 7: the smaller points

    def smaller(self):
        def focus_after_cancel():
            self.s.fresh()
            self.s.keys("x")
            self.s.page.call("Page.setInterceptFileChooserDialog", {"enabled": True})
            try:
                self.s.page.eval("document.getElementById('add-button').focus(), "
                                 "document.getElementById('add-button').click(), true")
                self.s.page.eval("document.getElementById('add-input').dispatchEvent(new Event('cancel')), true")
            finally:
                self.s.page.call("Page.setInterceptFileChooserDialog", {"enabled": False})
            if self.s.page.eval("document.activeElement !== zummarix.canvas()"):
                return "the focus stayed with %s" % self.s.page.eval("document.activeElement.id")
            self.s.keys("Tab 9")
            return bt.compare_screens("after the chooser", self.s.canvas(), self.headless_screen("x Tab 9", {}),
                                      self.keep)
        self.check("a cancelled file chooser gives the keys back to the program", focus_after_cancel)

        def absolute_directory():
            self.s.fresh()
            self.s.keys('x 1 4 "/tmp/" Enter 0 ' + SAVE_AS % "abs.raw")
            note = self.note("outside-note")
            if "/tmp/abs.raw" not in note or "kept only until the page is closed" not in note:
                return "no word that /tmp/abs.raw is not kept (%r)" % note
        self.check("a save into an absolute directory is said not to be kept", absolute_directory)

        def drag_cancelled():
            self.s.fresh()
            self.s.page.eval("""(() => { const dt = new DataTransfer();
                document.body.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true }));
                document.getElementById('files').dispatchEvent(new DragEvent('dragleave',
                    { dataTransfer: dt, bubbles: true, relatedTarget: null }));
                return true; })()""")
            if self.s.page.eval("document.body.classList.contains('dragging')"):
                return "the drop outline stays after the drag left the page"
        self.check("the drop outline goes when a drag leaves or is given up", drag_cancelled)

        def failures():
            problems = []
            work = tempfile.mkdtemp(prefix="zummarix-web-broken-")
            for name in ("index.html", "zummarix.js"):
                shutil.copy(os.path.join(self.web_dir, name), work)  # no zummarix.wasm
            server = bt.serve(work)
            cases = [("no WebAssembly", "delete window.WebAssembly;", self.s.base, "cannot run WebAssembly", False),
                     ("no zummarix.wasm", "", "http://127.0.0.1:%d/" % server.server_address[1],
                      "zummarix.wasm, the program itself, could not be loaded", True)]
            try:
                for what, script, url, says, again in cases:
                    page = cdp.Page(self.s.b)
                    try:
                        if script:
                            page.call("Page.addScriptToEvaluateOnNewDocument", {"source": script})
                        page.navigate(url)
                        page.wait_for("document.body.classList.contains('ended')", timeout=15)
                        text = page.eval("document.getElementById('farewell').textContent")
                        if says not in text:
                            problems.append("%s: the page says %r" % (what, text[:120]))
                        if page.eval("!document.getElementById('again').hidden") != again:
                            problems.append("%s: Start again %s" % (what, "offered" if not again else "not offered"))
                    finally:
                        self.s.b.call("Target.closeTarget", {"targetId": page.target})
                page = cdp.Page(self.s.b)
                try:
                    page.call("Emulation.setScriptExecutionDisabled", {"value": True})
                    page.navigate(self.s.base)
                    shown = page.eval("document.body.innerText")
                    if "turn JavaScript on" not in shown:
                        problems.append("with JavaScript off the page says %r" % shown[:120])
                finally:
                    self.s.b.call("Target.closeTarget", {"targetId": page.target})
            finally:
                server.shutdown()
                server.server_close()
                shutil.rmtree(work, ignore_errors=True)
            icon = self.s.page.eval("fetch(document.querySelector('link[rel=icon]').href).then(r => r.ok && "
                                    "r.headers.get('content-type'))")
            if icon != "image/png":
                problems.append("no favicon (%r)" % icon)
            return "; ".join(problems) or None
        self.check("no WebAssembly, no zummarix.wasm, JavaScript off: each said plainly; a favicon", failures)

    # ---- 9: dead keys compose

    def dead_keys(self):
        # A German layout as the browser's layout map gives it: ^ and ´ are dead keys.
        # (Chromium names the dead acute by an apostrophe.)
        layout = """(() => { const map = new Map([['Backquote', '^'], ['Equal', "'"], ['KeyE', 'e'],
            ['KeyT', 't'], ['KeyX', 'x'], ['KeyB', 'b']]);
          Object.defineProperty(navigator, 'keyboard', { get: () => ({ getLayoutMap: async () => map,
            lock: async () => {}, unlock() {}, addEventListener() {} }) }); })();"""

        def body():
            page = self.new_tab()
            try:
                page.call("Page.addScriptToEvaluateOnNewDocument", {"source": layout})
                page.navigate(self.s.base)
                page.wait_for("window.zummarix && zummarix.idle()", timeout=30)
                dead = {"^": ("Backquote", "Dead", 220, "", 0), "´": ("Equal", "Dead", 187, "", 0)}
                presses = bt.script_events("x 1 1")
                for token in "t ^ Space x ´ e x ^ e b ´ Space".split():
                    presses += [dead[token]] if token in dead else bt.script_events(token)
                for code, key, vk, text, mods in presses:
                    page.key(code, key, text, mods, vk)
                page.wait_for("zummarix.idle()")
                # The window's bytes for these keys: t ^ x é x ê b ', the field keeping t^xxb'.
                want = self.headless_screen('x 1 1 "t^xxb\'"', {})
                return bt.compare_screens("dead keys", self.s_canvas(page), want, self.keep)
            finally:
                self.s.b.call("Target.closeTarget", {"targetId": page.target})
        self.check("dead keys compose as on the desktop: ^ space gives ^, ´ e gives é, ´ space '", body)

        def without_the_layout_map():
            # Firefox and Safari have no layout map: the keys alone must do.
            page = self.new_tab()
            try:
                page.call("Page.addScriptToEvaluateOnNewDocument", {
                    "source": "delete Navigator.prototype.keyboard; delete navigator.keyboard;"})
                page.navigate(self.s.base)
                page.wait_for("window.zummarix && zummarix.idle()", timeout=30)
                if page.eval("!!navigator.keyboard"):
                    return "the layout map could not be hidden"
                # Nor can such a browser leave Esc to the page in full screen: the hint says so.
                hint = page.eval("document.getElementById('hint').textContent")
                if "Esc leaves full screen" not in hint:
                    return "the hint does not say Esc leaves full screen here: %r" % hint
                # German: ^ and ´ where that layout has them; then a dead key elsewhere
                # (BracketRight) that the browser composes itself, ] ê, which names its accent.
                dead = {"^": ("Backquote", "Dead", 220, "", 0), "´": ("Equal", "Dead", 187, "", 0),
                        "]": ("BracketRight", "Dead", 221, "", 0)}
                presses = bt.script_events("x 1 1")
                for token in "t ^ Space x ´ e x ^ e b ´ Space ] ê ] Space".split():
                    if token == "ê":
                        presses.append(("KeyE", "ê", 69, "ê", 0))
                    else:
                        presses += [dead[token]] if token in dead else bt.script_events(token)
                for code, key, vk, text, mods in presses:
                    page.key(code, key, text, mods, vk)
                page.wait_for("zummarix.idle()")
                # t ^ x é x ê b ' ê ^: the field keeps t^xxb'^.
                want = self.headless_screen('x 1 1 "t^xxb\'^"', {})
                return bt.compare_screens("dead keys without a layout map", self.s_canvas(page), want, self.keep)
            finally:
                self.s.b.call("Target.closeTarget", {"targetId": page.target})
        self.check("without the browser's layout map dead keys still compose, from the key events alone",
                   without_the_layout_map)

    def tap(self, selector):
        box = self.s.page.eval("""(() => { const b = document.querySelector(%r); b.scrollIntoView({block: 'center'});
            const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"""
                               % selector)
        point = {"x": box[0], "y": box[1]}
        self.s.page.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [point]})
        self.s.page.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def s_canvas(self, page):
        w, h, b64 = page.eval(bt.CANVAS_JS).split(" ")
        return int(w), int(h), bt.base64.b64decode(b64)


GROUPS = ["storage", "tabs", "escape", "layout", "imports", "dead_keys", "names", "long_session",
          "bad_networks", "leaving", "first_visit_size", "key_table", "smaller", "offline"]


def main_firefox(opts):
    """What Firefox does its own way, in Firefox ESR over WebDriver BiDi: the
    storage refused at a small and a tiny quota (set in a profile of its own;
    Chromium's cases set it over DevTools), and sound without an audio
    device. The other groups need Chromium's DevTools (quota and storage
    set, touch and screen sizes emulated, tabs and targets) and run there."""
    server = bt.serve(opts.web)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    results = []

    def check(name, body):
        start = time.monotonic()
        try:
            error = body()
        except Exception as e:  # a failed step is a failed check, with its reason
            error = "%s: %s" % (type(e).__name__, e)
        results.append((name, error))
        print("%s %s (%.1f s)%s" % ("FAIL" if error else "ok  ", name, time.monotonic() - start,
                                     ": " + error if error else ""), flush=True)

    def notes(page):
        return page.eval("['store-note', 'files-note', 'audio-note'].map(id => (document.getElementById(id) || {})"
                         ".textContent || '')")

    def type_into(page, script):
        for code, key, vk, text, mods in bt.script_events(script):
            page.key(code, key, text, mods, vk)
        page.wait_for("zummarix.idle()")

    def with_quota(kilobytes, body):
        def run():
            browser = bidi.Browser(prefs={"dom.quotaManager.temporaryStorage.fixedLimit": kilobytes})
            try:
                page = bidi.Page(browser)
                page.navigate(base)
                page.wait_for("window.zummarix && zummarix.idle()", timeout=30)
                return body(page)
            finally:
                browser.close()
        return run

    def tiny(page):
        type_into(page, "x")
        store, kept, _ = notes(page)
        problems = []
        if not store.startswith("Storage is full: ") or not all(n in store for n in bt.DEMO_SOUNDS):
            problems.append("the page says %r about the unstored demo sounds" % store)
        if kept:
            problems.append("a second note: %r" % kept)
        return "; ".join(problems) or None

    def small(page):
        type_into(page, "x " + SAVE_AS % "big1.raw")
        time.sleep(0.5)
        page.wait_for("zummarix.stored()")
        store = notes(page)[0]
        if not store.startswith("Storage is full: big1.raw"):
            return "the page says %r after the refused save" % store
        return None

    def silent(page):
        type_into(page, "x 9")
        time.sleep(2.5)
        started = page.eval("zummarix.audio.stats.startedAt !== null")
        note = notes(page)[2]
        if started:
            return "a note though the sound plays: %r" % note if note else None
        return None if note.startswith("No sound") else "the sound plays silently without a word (%r)" % note

    try:
        check("Firefox, a first visit at a quota too small to open the store: one note, storage full",
              with_quota(1, tiny))
        check("Firefox, a save refused at a small quota: storage full, not a failed mutation",
              with_quota(300, small))
        check("Firefox, a sound with no audio device (or with one): said so (or not)", with_quota(50000, silent))
    except bidi.BrowserError as e:
        print("web page in Firefox: checks skipped: Firefox cannot start here (%s)" % e)
        return 0
    finally:
        server.shutdown()
    return bt.summary("web page in Firefox", results, tempfile.mkdtemp(prefix="zummarix-web-page-firefox-"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--web", default=os.path.join(bt.TOP, "build-web"), help="the built page")
    ap.add_argument("--headless", default=os.path.join(bt.TOP, "build", "zummarix-headless"))
    ap.add_argument("--only", help="run only this group (%s)" % " ".join(GROUPS))
    ap.add_argument("--browser", choices=("chromium", "firefox"), default="chromium",
                    help="Chromium over its DevTools protocol, or Firefox ESR over WebDriver BiDi")
    opts = ap.parse_args()
    for path in (os.path.join(opts.web, "index.html"), opts.headless):
        if not os.path.exists(path):
            print("web: %s is missing (bash tools/web.sh builds the page)" % path)
            return 1
    if opts.browser == "firefox":
        return main_firefox(opts)
    server = bt.serve(opts.web)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    try:
        browser = cdp.Browser()
    except (cdp.BrowserError, OSError) as e:
        print("web page: checks skipped: Chromium cannot start here (%s)" % e)
        return 0
    keep = tempfile.mkdtemp(prefix="zummarix-web-page-failures-")
    try:
        checks = PageChecks(bt.Session(browser, base), bt.Runner(opts.headless), keep)
        checks.web_dir = opts.web
        for name in GROUPS:
            if not opts.only or opts.only == name:
                getattr(checks, name)()
    finally:
        browser.close()
        server.shutdown()
    return bt.summary("web page", checks.results, keep, len(checks.skipped))


if __name__ == "__main__":
    sys.exit(main())
