# SPDX-License-Identifier: GPL-2.0-or-later
"""A small client of WebDriver BiDi, to drive Debian's Firefox ESR over its
own remote agent (--remote-debugging-port), beside cdp.py for Chromium.

Only the standard library: a WebSocket of text frames to the agent's
/session, JSON commands and events on it. Page has the calls of cdp.Page
the checks use (navigate, reload, eval, wait_for, key).
"""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

import cdp
from cdp import BrowserError  # one error for both browsers


def find_firefox():
    for name in ("firefox-esr", "firefox"):
        path = shutil.which(name)
        if path:
            return path
    return None


class WebSocket:
    """A client WebSocket (RFC 6455) for text messages, unencrypted."""

    def __init__(self, host, port, path, timeout=20):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                           % (path, host, port, key)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise BrowserError("the remote agent closed the connection")
            head += chunk
        status, self.buf = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in status.split(b"\r\n")[0]:
            raise BrowserError("the remote agent refused the WebSocket: %r" % status[:200])
        self.sock.settimeout(None)
        self.send_lock = threading.Lock()

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        masked = bytes(b ^ mask[i & 3] for i, b in enumerate(data))
        with self.send_lock:
            self.sock.sendall(head + mask + masked)

    def _read(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise EOFError
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def recv(self):
        """The next text message (fragments joined); None when closed."""
        parts = []
        while True:
            try:
                b0, b1 = self._read(2)
                n = b1 & 0x7F
                if n == 126:
                    n = struct.unpack(">H", self._read(2))[0]
                elif n == 127:
                    n = struct.unpack(">Q", self._read(8))[0]
                mask = self._read(4) if b1 & 0x80 else None
                payload = self._read(n)
            except (EOFError, OSError):
                return None
            if mask:
                payload = bytes(b ^ mask[i & 3] for i, b in enumerate(payload))
            opcode = b0 & 0x0F
            if opcode == 8:
                return None
            if opcode == 9:  # ping: pong
                with self.send_lock:
                    self.sock.sendall(bytes([0x8A, 0x80 | len(payload)]) + b"\0\0\0\0" + payload)
                continue
            if opcode in (0, 1, 2):
                parts.append(payload)
                if b0 & 0x80:
                    return b"".join(parts).decode()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    """One headless Firefox with a fresh profile, driven over WebDriver BiDi."""

    name = "Firefox"

    def __init__(self, window=(1400, 1100), prefs=None):
        exe = find_firefox()
        if not exe:
            raise BrowserError("firefox-esr is not installed")
        self.profile = tempfile.mkdtemp(prefix="zummarix-firefox-")
        settings = {
            "browser.shell.checkDefaultBrowser": False, "browser.startup.homepage_override.mstone": "ignore",
            "datareporting.policy.dataSubmissionEnabled": False, "toolkit.telemetry.reportingpolicy.firstRun": False,
            "app.update.disabledForTesting": True, "browser.aboutwelcome.enabled": False,
            "media.autoplay.default": 0, "media.autoplay.blocking_policy": 0,
            "browser.tabs.warnOnClose": False, "dom.disable_beforeunload": False,
            "network.proxy.type": 0, "extensions.update.enabled": False,
            "browser.safebrowsing.malware.enabled": False, "browser.safebrowsing.phishing.enabled": False,
        }
        settings.update(prefs or {})
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for key, value in settings.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(key), json.dumps(value)))
        port = free_port()
        env = dict(os.environ, MOZ_HEADLESS="1", MOZ_HEADLESS_WIDTH=str(window[0]),
                   MOZ_HEADLESS_HEIGHT=str(window[1]))
        self.log = open(os.path.join(self.profile, "firefox.log"), "wb")
        self.proc = subprocess.Popen([exe, "--headless", "--no-remote", "--profile", self.profile,
                                      "--remote-debugging-port", str(port), "--remote-allow-hosts", "127.0.0.1",
                                      "about:blank"], stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log, env=env)
        self._next_id = 0
        self._lock = threading.Lock()
        self._cond = threading.Condition(self._lock)
        self._replies = {}
        self._events = []
        self._closed = False
        self.ws = None
        deadline = time.monotonic() + 40
        while self.ws is None:
            try:
                self.ws = WebSocket("127.0.0.1", port, "/session")
            except (OSError, BrowserError) as e:
                if self.proc.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    raise BrowserError("Firefox's remote agent does not answer (%s)" % e)
                time.sleep(0.2)
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()
        try:
            self.call("session.new", {"capabilities": {"alwaysMatch": {"unhandledPromptBehavior": {
                "default": "ignore", "beforeUnload": "accept"}}}})
            self.call("session.subscribe", {"events": ["browsingContext.load", "browsingContext.userPromptOpened"]})
        except Exception:
            self.close()
            raise

    def _read_loop(self):
        while True:
            raw = self.ws.recv()
            if raw is None:
                break
            msg = json.loads(raw)
            with self._cond:
                if msg.get("id") is not None and msg.get("type") in ("success", "error"):
                    self._replies[msg["id"]] = msg
                else:
                    self._events.append(msg)
                self._cond.notify_all()
        with self._cond:
            self._closed = True
            self._cond.notify_all()

    def call(self, method, params=None, timeout=30):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        self.ws.send(json.dumps({"id": ident, "method": method, "params": params or {}}))
        deadline = time.monotonic() + timeout
        with self._cond:
            while ident not in self._replies:
                left = deadline - time.monotonic()
                if left <= 0 or self._closed:
                    raise BrowserError("no answer to %s" % method)
                self._cond.wait(left)
            msg = self._replies.pop(ident)
        if msg["type"] == "error":
            raise BrowserError("%s: %s: %s" % (method, msg.get("error"), msg.get("message")))
        return msg.get("result", {})

    def wait_event(self, method, timeout=30, predicate=None):
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for i, e in enumerate(self._events):
                    if e.get("method") == method and (predicate is None or predicate(e.get("params", {}))):
                        del self._events[i]
                        return e.get("params", {})
                left = deadline - time.monotonic()
                if left <= 0 or self._closed:
                    raise BrowserError("no %s event" % method)
                self._cond.wait(left)

    def drop_events(self):
        with self._cond:
            self._events = []

    def close(self):
        if self.ws:
            try:
                self.call("session.end", timeout=5)
            except BrowserError:
                pass
            self.ws.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


def value_of(remote):
    """A BiDi remote value as Python's."""
    kind = remote.get("type")
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "boolean"):
        return remote["value"]
    if kind == "number":
        v = remote["value"]
        if isinstance(v, str):
            return {"NaN": float("nan"), "Infinity": float("inf"), "-Infinity": float("-inf"), "-0": 0.0}[v]
        return v
    if kind in ("array", "set"):
        return [value_of(v) for v in remote.get("value", [])]
    if kind in ("object", "map"):
        return {(k if isinstance(k, str) else value_of(k)): value_of(v) for k, v in remote.get("value", [])}
    return remote.get("value")


# WebDriver's key values for the browser's named keys.
NAMED = {"Enter": "\ue007", "Escape": "\ue00c", "Tab": "\ue004", "Backspace": "\ue003", " ": " ",
         "ArrowLeft": "\ue012", "ArrowUp": "\ue013", "ArrowRight": "\ue014", "ArrowDown": "\ue015",
         "Home": "\ue011", "End": "\ue010", "PageUp": "\ue00e", "PageDown": "\ue00f", "Insert": "\ue016",
         "Delete": "\ue017", "Alt": "\ue00a", "Control": "\ue009", "Shift": "\ue008"}
for _n in range(1, 13):
    NAMED["F%d" % _n] = chr(0xE031 + _n - 1)
MODIFIER_KEYS = [(1, "\ue00a"), (2, "\ue009"), (8, "\ue008")]  # cdp's bits: Alt, Ctrl, Shift


class Page:
    """One tab, in its own user context when given one (its storage apart)."""

    def __init__(self, browser, user_context=None):
        self.b = browser
        params = {"type": "tab"}
        if user_context:
            params["userContext"] = user_context
        self.context = browser.call("browsingContext.create", params)["context"]
        self.target = self.context

    def navigate(self, url, timeout=30):
        self.b.call("browsingContext.navigate", {"context": self.context, "url": url, "wait": "complete"},
                    timeout=timeout)

    def reload(self, timeout=30):
        self.b.call("browsingContext.reload", {"context": self.context, "ignoreCache": True, "wait": "complete"},
                    timeout=timeout)

    def evaluate(self, expression, timeout=30, ownership="none"):
        r = self.b.call("script.evaluate", {"expression": expression, "target": {"context": self.context},
                                            "awaitPromise": True, "resultOwnership": ownership}, timeout=timeout)
        if r.get("type") == "exception":
            d = r.get("exceptionDetails", {})
            raise BrowserError("page: %s" % d.get("text"))
        return r["result"]

    def wait_load(self, timeout=30):
        """The next load of the page (events dropped before what loads it)."""
        self.b.wait_event("browsingContext.load", timeout=timeout,
                          predicate=lambda p: p.get("context") == self.context)

    def eval(self, expression, timeout=30):
        return value_of(self.evaluate(expression, timeout))

    def wait_for(self, expression, timeout=20, interval=0.02):
        return cdp.wait_until(self.eval, expression, timeout, interval)

    def key(self, code, key, text="", modifiers=0, vk=0):
        value = NAMED.get(key, key)
        held = [k for bit, k in MODIFIER_KEYS if modifiers & bit and not (bit == 8 and len(key) == 1)]
        actions = [{"type": "keyDown", "value": k} for k in held]
        actions += [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
        actions += [{"type": "keyUp", "value": k} for k in reversed(held)]
        self.b.call("input.performActions", {"context": self.context, "actions": [
            {"type": "key", "id": "keyboard", "actions": actions}]})

    def set_files(self, selector, paths):
        node = self.evaluate("document.querySelector(%s)" % json.dumps(selector), ownership="root")
        self.b.call("input.setFiles", {"context": self.context, "element": {"sharedId": node["sharedId"]},
                                       "files": list(paths)})

    def close(self):
        self.b.call("browsingContext.close", {"context": self.context, "promptUnload": False})
