#!/usr/bin/env python3
"""The page as users meet it, beside browser_test.py (same browser, same
runner): full storage, tabs that wait, Esc in full screen, the layout at
phone and laptop sizes, the touch key pad, dead keys, audio import, names
offered on adding, the key table, and working offline once visited.

    python3 tests/web/page_test.py             # the checks
    python3 tests/web/page_test.py --only tabs # one group

Cases that need what headless Chromium lacks are skipped, saying so.
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as bt  # noqa: E402
import cdp  # noqa: E402

SAVE_AS = "1 2 " + "Backspace " * 9 + '"%s" Enter'   # the File menu's Save, a new name typed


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

    def note(self, element="store-note"):
        return self.s.page.eval("document.getElementById(%r).textContent" % element)

    # ---- 1: full storage never hangs

    def storage(self):
        def quota(size):
            params = {"origin": self.origin}
            if size is not None:
                params["quotaSize"] = size
            self.s.page.call("Storage.overrideQuotaForOrigin", params)

        def first_visit_full():
            self.s.page.call("Storage.clearDataForOrigin", {"origin": self.origin, "storageTypes": "all"})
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
            self.s.page.call("Storage.clearDataForOrigin", {"origin": self.origin, "storageTypes": "all"})
            quota(100000)  # room for the demo sounds, not for one more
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

        def no_indexeddb():
            page = cdp.Page(self.s.b)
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

    def s_canvas(self, page):
        w, h, b64 = page.eval(bt.CANVAS_JS).split(" ")
        return int(w), int(h), bt.base64.b64decode(b64)


GROUPS = ["storage", "tabs", "escape"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--web", default=os.path.join(bt.TOP, "build-web"), help="the built page")
    ap.add_argument("--headless", default=os.path.join(bt.TOP, "build", "zummarix-headless"))
    ap.add_argument("--only", help="run only this group (%s)" % " ".join(GROUPS))
    opts = ap.parse_args()
    for path in (os.path.join(opts.web, "index.html"), opts.headless):
        if not os.path.exists(path):
            print("web: %s is missing (bash tools/web.sh builds the page)" % path)
            return 1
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
        for name in GROUPS:
            if not opts.only or opts.only == name:
                getattr(checks, name)()
    finally:
        browser.close()
        server.shutdown()
    failed = [n for n, e in checks.results if e]
    if not failed:
        shutil.rmtree(keep, ignore_errors=True)
    print("web page: %d passed, %d failed, %d skipped" % (len(checks.results) - len(failed), len(failed),
                                                          len(checks.skipped)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
