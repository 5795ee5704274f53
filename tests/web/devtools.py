"""A small client of Chromium's DevTools protocol over --remote-debugging-pipe: the browser
reads commands from descriptor 3 and writes answers and events on descriptor 4, as JSON texts
ended by a NUL byte. No socket is opened and nothing beyond Python's own library is needed."""

import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import time


class DevToolsError(Exception):
    pass


class Browser:
    """Headless Chromium, driven over its pipe; one page at a time (open_page)."""

    def __init__(self, chromium="/usr/bin/chromium", width=1280, height=1024):
        self.profile = tempfile.mkdtemp(prefix="zirore-chromium-")
        self.downloads = os.path.join(self.profile, "downloads")
        os.mkdir(self.downloads)
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def descriptors():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        args = [chromium, "--headless", "--remote-debugging-pipe", "--no-sandbox",
                "--disable-gpu", "--no-first-run", "--no-default-browser-check",
                "--disable-extensions", "--disable-background-networking",
                "--user-data-dir=" + self.profile, f"--window-size={width},{height}",
                "about:blank"]
        # The descriptors are put in place after the fork; Python's own are not inherited (they
        # are opened close-on-exec), so nothing else leaks into the browser.
        self.process = subprocess.Popen(args, close_fds=False, preexec_fn=descriptors,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._buffer = b""
        self._next_id = 1
        self.events = []
        self.session = None

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise DevToolsError("no answer from the browser in time")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if not ready:
                continue
            chunk = os.read(self._from_browser, 1 << 20)
            if not chunk:
                raise DevToolsError("the browser has gone")
            self._buffer += chunk
        text, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(text)

    def send(self, method, params=None, session=True, timeout=30):
        """Sends one command and returns its result; raises on the protocol's error."""
        message = {"id": self._next_id, "method": method, "params": params or {}}
        self._next_id += 1
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == message["id"]:
                if "error" in answer:
                    raise DevToolsError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def open_page(self, url):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.send("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        # The page's workers are attached as they start, so that their heaps can be asked for.
        self.send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": False,
                                           "flatten": True})
        self.send("Browser.setDownloadBehavior",
                  {"behavior": "allowAndName", "downloadPath": self.downloads,
                   "eventsEnabled": True}, session=False)
        self.send("Page.navigate", {"url": url})
        self.wait_for("document.readyState === 'complete' && typeof zirore === 'object'")

    def evaluate(self, expression, timeout=30):
        result = self.send("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True,
                            "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in result:
            raise DevToolsError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=60):
        """Waits until the page's expression is true; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise DevToolsError(f"still false after {timeout} s: {expression}")
            time.sleep(0.02)

    def set_file(self, selector, path):
        document = self.send("DOM.getDocument")
        node = self.send("DOM.querySelector",
                         {"nodeId": document["root"]["nodeId"], "selector": selector})
        self.send("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [path]})

    def key(self, key, code, key_code, text="", modifiers=0):
        """One press and release, as the keyboard gives them."""
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": key_code, "nativeVirtualKeyCode": key_code,
                "modifiers": modifiers}
        if text:
            down["text"] = text
            down["unmodifiedText"] = text
        self.send("Input.dispatchKeyEvent", down)
        self.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": key_code,
                                             "modifiers": modifiers})

    def click(self, x, y, button="left", modifiers=0):
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y,
                                                   "button": button, "clickCount": 1,
                                                   "modifiers": modifiers})

    def image_data(self, expression):
        """The width, height and RGBA bytes of the ImageData that `expression` gives."""
        value = self.evaluate(
            "(() => { const image = %s; const d = image.data;"
            " let s = ''; for (let i = 0; i < d.length; i += 32768)"
            " s += String.fromCharCode.apply(null, d.subarray(i, i + 32768));"
            " return [image.width, image.height, btoa(s)]; })()" % expression)
        return value[0], value[1], base64.b64decode(value[2])

    def screenshot(self, path):
        shot = self.send("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def worker_heap_bytes(self):
        """The JavaScript heap in use by each of the page's workers attached so far."""
        self._pump(0.1)
        sessions = [e["params"]["sessionId"] for e in self.events
                    if e.get("method") == "Target.attachedToTarget"
                    and e["params"]["targetInfo"]["type"] == "worker"]
        used = []
        page = self.session
        for session in sessions:
            self.session = session
            try:
                used.append(self.send("Runtime.getHeapUsage", timeout=10)["usedSize"])
            except DevToolsError:
                pass  # a worker that has ended
            finally:
                self.session = page
        return used

    def wait_download(self, timeout=60):
        """The path of the next download once it has completed."""
        deadline = time.monotonic() + timeout
        guid = None
        name = None
        while time.monotonic() < deadline:
            for event in self.events:
                method = event.get("method")
                params = event.get("params", {})
                if method == "Browser.downloadWillBegin" and guid is None:
                    guid, name = params["guid"], params["suggestedFilename"]
                if (method == "Browser.downloadProgress" and guid is not None
                        and params.get("guid") == guid and params.get("state") == "completed"):
                    self.events.clear()
                    return os.path.join(self.downloads, guid), name
            try:
                self._pump(0.1)
            except DevToolsError:
                pass
        raise DevToolsError("no download completed in time")

    def _pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self._from_browser], [], [], 0.02)
            if ready or b"\0" in self._buffer:
                self.events.append(self._read_message(deadline + 1))
