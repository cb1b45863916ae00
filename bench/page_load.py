#!/usr/bin/python3
"""The page in headless Chromium: from choosing a listing to its conversion being ready, and
the peak memory of the tab (the renderer process, which runs the page and its worker).

usage: page_load.py PAGE_HTML LISTING
Prints "page-ms: N" (median of three) and "page-peak-mib: N".
"""

import pathlib
import statistics
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

page, listing = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()


def renderers():
    """The renderer processes of the browser, by /proc (Chromium rewrites its command lines
    into one string)."""
    found = []
    for cmdline in pathlib.Path("/proc").glob("[0-9]*/cmdline"):
        try:
            command = cmdline.read_bytes()
        except OSError:
            continue
        if b"chromium" in command and b"--type=renderer" in command:
            found.append(cmdline.parent)
    return found


def peak_kib(process):
    for line in (process / "status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    return 0


def run():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--renderer-process-limit=1"]:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(page.as_uri())
        wait = WebDriverWait(driver, 300, poll_frequency=0.02)
        wait.until(lambda d: d.execute_script(
            "return document.getElementById('Form1').getAttribute('aria-busy') === 'false'"))
        # Timed in the page: from the input's change to the question that offers the conversion
        # (too large for the box) or the box filled.
        driver.execute_script("""
            window.timing = {};
            document.getElementById('listing-picker').addEventListener('change',
                () => { window.timing.chosen = performance.now(); }, { capture: true });
            new MutationObserver(() => {
                if (!window.timing.ready && (document.getElementById('question').open ||
                                             !document.getElementById('Text2').hidden))
                    window.timing.ready = performance.now();
            }).observe(document.body, { attributes: true, subtree: true });""")
        driver.find_element(By.ID, "Command1").click()
        driver.find_element(By.ID, "listing-picker").send_keys(str(listing))
        wait.until(lambda d: d.execute_script("return window.timing.ready"))
        timing = driver.execute_script("return window.timing")
        peak = max((peak_kib(p) for p in renderers()), default=0)
        return timing["ready"] - timing["chosen"], peak
    finally:
        driver.quit()


runs = [run() for _ in range(3)]
print(f"page-ms: {statistics.median(ms for ms, _ in runs):.0f} "
      f"({', '.join(f'{ms:.0f}' for ms, _ in runs)})")
print(f"page-peak-mib: {max(kib for _, kib in runs) / 1024:.1f}")
