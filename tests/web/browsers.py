"""The browsers the page is tested in, each driven the way its own project supports, behind the
few things a test asks of a browser: open an address, run a script in the page, give a file to
a file input, size the page's viewport, end.

  Chromium   Debian's chromium, through chromedriver (selenium)
  Firefox    Debian's firefox-esr, over WebDriver BiDi, which it speaks itself: no driver
  WebKit     WebKitGTK's MiniBrowser, through WebKitWebDriver (selenium); it needs a display
"""

import json
import shutil
import socket
import subprocess
import tempfile
import time

import websocket
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

# The script's body runs as an async function of `arguments`; its value comes back.
ASYNC_BODY = "(async function () { %s }).apply(null, arguments)"


class ScriptError(Exception):
    pass


class SeleniumBrowser:
    def __init__(self, driver, version):
        self.driver = driver
        self.version = version
        driver.set_script_timeout(120)

    def open(self, url):
        self.driver.get(url)

    def run(self, body, *args):
        answer = self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const args = Array.prototype.slice.call(arguments, 0, -1);"
            "(function () { return " + ASYNC_BODY % body + "; }).apply(null, args).then("
            "(value) => done({ value: value === undefined ? null : value }),"
            "(error) => done({ error: String(error) }));", *args)
        if "error" in answer:
            raise ScriptError(answer["error"])
        return answer["value"]

    def choose_file(self, input_id, path):
        self.driver.find_element(By.ID, input_id).send_keys(str(path))

    def set_viewport(self, width, height):
        """Sizes the page's viewport, as near as the browser goes: the size it has then."""
        if self.version.startswith("Chromium"):
            self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
            return width, height
        # A window's frame and bars are what it has beyond its page.
        frame = self.driver.execute_script(
            "return [outerWidth - innerWidth, outerHeight - innerHeight];")
        self.driver.set_window_size(width + frame[0], height + frame[1])
        # MiniBrowser's window keeps to a smallest width of its own, wider than a phone's.
        return tuple(self.driver.execute_script("return [innerWidth, innerHeight];"))

    def quit(self):
        self.driver.quit()


def chromium():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=800,600"]:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    return SeleniumBrowser(driver, "Chromium " + driver.capabilities["browserVersion"])


MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"


def webkit():
    options = webdriver.WebKitGTKOptions()
    options.binary_location = MINIBROWSER
    options.add_argument("--automation")
    driver = webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=options)
    return SeleniumBrowser(driver, "WebKitGTK " + driver.capabilities["browserVersion"])


def remote_value(value):
    """A value of the page as Python sees it (WebDriver BiDi's serialization)."""
    kind = value["type"]
    if kind in ("undefined", "null"):
        return None
    if kind in ("string", "number", "boolean"):
        return value["value"]
    if kind == "array":
        return [remote_value(v) for v in value["value"]]
    if kind == "object":
        return {k if isinstance(k, str) else remote_value(k): remote_value(v)
                for k, v in value["value"]}
    return value


def local_value(value):
    if value is None:
        return {"type": "null"}
    if isinstance(value, bool):
        return {"type": "boolean", "value": value}
    if isinstance(value, (int, float)):
        return {"type": "number", "value": value}
    return {"type": "string", "value": str(value)}


class Firefox:
    """Firefox over WebDriver BiDi, in a profile of its own that goes with it."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="sec2qlm-firefox-")
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.process = subprocess.Popen(
            ["/usr/bin/firefox-esr", "--headless", "--no-remote", "--profile", self.profile,
             "--remote-debugging-port", str(port), "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while True:
            try:
                with socket.create_connection(("127.0.0.1", port)):
                    break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise
                time.sleep(0.2)
        # Firefox refuses a connection that names an origin.
        self.socket = websocket.create_connection(
            f"ws://127.0.0.1:{port}/session", suppress_origin=True, timeout=180)
        self.next_id = 0
        session = self.command("session.new", {"capabilities": {}})
        self.version = "Firefox " + session["capabilities"]["browserVersion"]
        self.context = self.command("browsingContext.getTree", {})["contexts"][0]["context"]

    def command(self, method, params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == self.next_id:
                if message.get("type") == "error":
                    raise ScriptError(f"{method}: {message.get('error')}: {message.get('message')}")
                return message["result"]

    def open(self, url):
        self.command("browsingContext.navigate",
                     {"context": self.context, "url": url, "wait": "complete"})

    def run(self, body, *args):
        result = self.command("script.callFunction", {
            "functionDeclaration": "function () { return " + ASYNC_BODY % body + "; }",
            "arguments": [local_value(a) for a in args],
            "target": {"context": self.context},
            "awaitPromise": True,
            "userActivation": True,  # as a click of the user's would
        })
        if result["type"] == "exception":
            raise ScriptError(result["exceptionDetails"]["text"])
        return remote_value(result["result"])

    def choose_file(self, input_id, path):
        element = self.command("script.evaluate", {
            "expression": f"document.getElementById('{input_id}')",
            "target": {"context": self.context}, "awaitPromise": False})["result"]
        self.command("input.setFiles", {"context": self.context,
                                        "element": {"sharedId": element["sharedId"]},
                                        "files": [str(path)]})

    def set_viewport(self, width, height):
        self.command("browsingContext.setViewport", {
            "context": self.context, "viewport": {"width": width, "height": height}})
        return width, height

    def quit(self):
        try:
            self.command("session.end", {})
            self.socket.close()
        except (OSError, websocket.WebSocketException, ScriptError):
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


ENGINES = {"chromium": chromium, "firefox": Firefox, "webkit": webkit}
