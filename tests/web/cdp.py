# SPDX-License-Identifier: GPL-2.0-or-later
"""A small client of Chromium's DevTools protocol over --remote-debugging-pipe.

Only the standard library: the browser reads commands from our pipe on its
fd 3 and writes replies and events to fd 4, each message JSON ended by NUL.
"""
import base64
import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


class BrowserError(RuntimeError):
    pass


def wait_until(evaluate, expression, timeout=20, interval=0.02):
    """Evaluates `expression` until it is truthy and gives its value."""
    deadline = time.monotonic() + timeout
    while True:
        value = evaluate(expression)
        if value:
            return value
        if time.monotonic() > deadline:
            raise BrowserError("timed out waiting for: %s" % expression)
        time.sleep(interval)


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """One headless Chromium with a fresh profile, driven over the pipe."""

    def __init__(self, window=(1400, 1100), extra_flags=()):
        exe = find_chromium()
        if not exe:
            raise BrowserError("chromium is not installed")
        self.profile = tempfile.mkdtemp(prefix="zummarix-chromium-")
        flags = [
            "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile,
            "--remote-debugging-pipe", "--window-size=%d,%d" % window,
            "--disable-renderer-backgrounding", "--disable-background-timer-throttling",
            "--disable-backgrounding-occluded-windows", "--mute-audio",
        ]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        flags += list(extra_flags)
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()

        def wire():
            # Out of the way first, so that neither end is overwritten by the other.
            high_r = fcntl.fcntl(to_browser_r, fcntl.F_DUPFD, 10)
            high_w = fcntl.fcntl(from_browser_w, fcntl.F_DUPFD, 10)
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        # Kept open across exec: fds 3 and 4 are made by wire(), which runs
        # before the child closes what is not to be kept.
        self.proc = subprocess.Popen([exe] + flags + ["about:blank"], stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log, pass_fds=(3, 4),
                                     preexec_fn=wire)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._next_id = 0
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self._replies = {}
        self._events = []
        self._closed = False
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()
        try:
            self.call("Browser.getVersion", timeout=20)
        except Exception:
            self.close()
            raise

    # ---- the pipe ------------------------------------------------------------

    def _read_loop(self):
        buf = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buf += chunk
            while b"\0" in buf:
                raw, buf = buf.split(b"\0", 1)
                msg = json.loads(raw)
                with self._cond:
                    if "id" in msg:
                        self._replies[msg["id"]] = msg
                    else:
                        self._events.append(msg)
                    self._cond.notify_all()
        with self._cond:
            self._closed = True
            self._cond.notify_all()

    def send(self, method, params=None, session=None):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        msg = {"id": ident, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self._to_browser, json.dumps(msg).encode() + b"\0")
        return ident

    def call(self, method, params=None, session=None, timeout=30):
        return self.reply(self.send(method, params, session), method, timeout)

    def reply(self, ident, method="the call", timeout=30):
        deadline = time.monotonic() + timeout
        with self._cond:
            while ident not in self._replies:
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise BrowserError("no answer to %s" % method)
                self._cond.wait(left)
            reply = self._replies.pop(ident)
        if "error" in reply:
            raise BrowserError("%s: %s" % (method, reply["error"].get("message")))
        return reply.get("result", {})

    def wait_event(self, method, session=None, timeout=30, predicate=None):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for k, ev in enumerate(self._events):
                    if ev.get("method") == method and (session is None or ev.get("sessionId") == session) \
                            and (predicate is None or predicate(ev.get("params", {}))):
                        del self._events[k]
                        return ev.get("params", {})
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise BrowserError("no event %s" % method)
                self._cond.wait(left)

    def drop_events(self):
        with self._cond:
            self._events.clear()

    def close(self):
        try:
            if self.proc.poll() is None:
                try:
                    self.call("Browser.close", timeout=5)
                except Exception:
                    pass
                try:
                    self.proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
        finally:
            for fd in (self._to_browser, self._from_browser):
                try:
                    os.close(fd)
                except OSError:
                    pass
            self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)

    def pids(self):
        """The browser's process and all its children (renderer, GPU, audio...)."""
        found = [self.proc.pid]
        frontier = [self.proc.pid]
        while frontier:
            parent = frontier.pop()
            try:
                kids = open("/proc/%d/task/%d/children" % (parent, parent)).read().split()
            except OSError:
                kids = []
            for k in kids:
                found.append(int(k))
                frontier.append(int(k))
        return found

    def cpu_seconds(self):
        ticks = os.sysconf("SC_CLK_TCK")
        total = 0
        for pid in self.pids():
            try:
                fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            total += int(fields[11]) + int(fields[12])  # utime, stime
        return total / ticks


class Page:
    """One tab, attached with a flat session."""

    def __init__(self, browser):
        self.b = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.target = target
        self.session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime"):
            self.call(domain + ".enable")

    def call(self, method, params=None, timeout=30):
        return self.b.call(method, params, session=self.session, timeout=timeout)

    def navigate(self, url, timeout=30):
        self.b.drop_events()
        self._leave(lambda: self.call("Page.navigate", {"url": url}), timeout)

    def reload(self, timeout=30):
        self.b.drop_events()
        self._leave(lambda: self.call("Page.reload", {"ignoreCache": True}), timeout)

    def _leave(self, go, timeout):
        """Goes, leaving the page as a user who says yes when it asks about
        a store under way (the page asks while one is), then waits for the
        next page's load. Page.navigate itself answers only once the question
        is."""
        answered = threading.Event()

        def answer():
            while not answered.is_set():
                try:
                    self.b.wait_event("Page.javascriptDialogOpening", session=self.session, timeout=0.2,
                                      predicate=lambda p: p.get("type") == "beforeunload")
                except BrowserError:
                    continue
                self.call("Page.handleJavaScriptDialog", {"accept": True})
        asker = threading.Thread(target=answer, daemon=True)
        asker.start()
        try:
            go()
            self.b.wait_event("Page.loadEventFired", session=self.session, timeout=timeout)
        finally:
            answered.set()

    def wait_load(self, timeout=30):
        """The next load of the page (events dropped before what loads it)."""
        self.b.wait_event("Page.loadEventFired", session=self.session, timeout=timeout)

    def eval(self, expression, timeout=30):
        r = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                           "returnByValue": True, "userGesture": False}, timeout=timeout)
        if "exceptionDetails" in r:
            d = r["exceptionDetails"]
            text = d.get("exception", {}).get("description") or d.get("text")
            raise BrowserError("page: %s" % text)
        return r["result"].get("value")

    def wait_for(self, expression, timeout=20, interval=0.02):
        return wait_until(self.eval, expression, timeout, interval)

    def key(self, code, key, text="", modifiers=0, vk=0):
        params = {"type": "keyDown", "code": code, "key": key, "modifiers": modifiers,
                  "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
        if text:
            params["text"] = text
            params["unmodifiedText"] = text
        self.call("Input.dispatchKeyEvent", params)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "code": code, "key": key,
                                             "modifiers": modifiers, "windowsVirtualKeyCode": vk,
                                             "nativeVirtualKeyCode": vk})

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
