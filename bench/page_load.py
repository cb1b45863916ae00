#!/usr/bin/python3
"""The page in headless Chromium, served from this machine: a listing too large for the box,
from choosing it to its conversion saved through the save picker (into a file of the browser's
own storage), and the peak memory of the tab (the renderer process, which runs the page and its
worker).

usage: page_load.py SITE_FOLDER LISTING
Prints "page-ms: N" (median of three: the time to the offer to save, and from saying Save to
the note that it was written; the time the question waits for its answer is not counted),
"page-offer-ms: N", and the tab's peak memory, resident and its own: "page-idle-mib: N (own
N)" (the page open, nothing chosen), "page-offer-mib: N (own N)" (when the offer shows) and
"page-peak-mib: N (own N)" (at the end).
"""

import pathlib
import statistics
import sys
import threading

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web"))
from page_support import served  # noqa: E402
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

site, listing = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()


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


def status_kib(process, *fields):
    """The sum of the given fields of /proc/PID/status, in KiB (0 once the process is gone)."""
    try:
        lines = (process / "status").read_text().splitlines()
    except OSError:
        return 0
    return sum(int(line.split()[1]) for line in lines if line.split(":")[0] in fields)


class TabMemory:
    """The tab's peaks: its resident memory as the kernel keeps its high-water mark (which
    counts the browser's code, mapped from its files and shared with every Chromium process),
    and its own memory (anonymous and shared-memory pages: what the browser counts as a tab's
    footprint), which has no high-water mark of its own and is sampled every 5 ms."""

    def __init__(self):
        self.own_peak = 0
        self.stopping = threading.Event()
        self.sampler = threading.Thread(target=self.sample, daemon=True)
        self.sampler.start()

    def sample(self):
        while not self.stopping.wait(0.005):
            for process in renderers():
                self.own_peak = max(self.own_peak, status_kib(process, "RssAnon", "RssShmem"))

    def peaks_mib(self):
        resident = max((status_kib(p, "VmHWM") for p in renderers()), default=0)
        return resident / 1024, self.own_peak / 1024

    def stop(self):
        self.stopping.set()
        self.sampler.join()


def run(url, memory=None):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--renderer-process-limit=1"]:
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(url)
        wait = WebDriverWait(driver, 300, poll_frequency=0.1)
        wait.until(lambda d: d.execute_script(
            "return document.getElementById('Form1').getAttribute('aria-busy') === 'false'"))
        # Timed in the page. The save picker answers with a file of the page's own storage.
        driver.execute_script("""
            window.timing = {};
            window.showSaveFilePicker = async () => {
                const folder = await navigator.storage.getDirectory();
                return folder.getFileHandle('saved.QLM', { create: true });
            };
            document.getElementById('listing-picker').addEventListener('change',
                () => { window.timing.chosen = performance.now(); }, { capture: true });
            document.getElementById('question-buttons').addEventListener('click',
                () => { if (!window.timing.answered) window.timing.answered = performance.now(); },
                { capture: true });
            new MutationObserver(() => {
                const text = document.getElementById('question-text').textContent;
                if (!document.getElementById('question').open)
                    return;
                if (!window.timing.offered)
                    window.timing.offered = performance.now();
                else if (!window.timing.written && / written, /.test(text))
                    window.timing.written = performance.now();
            }).observe(document.body, { attributes: true, subtree: true });""")
        idle = memory.peaks_mib() if memory else None
        driver.find_element(By.ID, "Command1").click()
        driver.find_element(By.ID, "listing-picker").send_keys(str(listing))
        wait.until(lambda d: d.execute_script("return window.timing.offered"))
        at_offer = memory.peaks_mib() if memory else None
        driver.find_element(By.CSS_SELECTOR, "#question-buttons button").click()
        wait.until(lambda d: d.execute_script("return window.timing.written"))
        t = driver.execute_script("return window.timing")
        size = driver.execute_script("""
            return navigator.storage.getDirectory()
                .then((folder) => folder.getFileHandle('saved.QLM'))
                .then((handle) => handle.getFile()).then((file) => file.size);""")
        offer = t["offered"] - t["chosen"]
        return offer + (t["written"] - t["answered"]), offer, (idle, at_offer, memory.peaks_mib() if memory else None), size
    finally:
        driver.quit()


# The times come from runs of their own, as sampling the memory takes time from the browser.
with served(site) as url:
    runs = [run(url) for _ in range(3)]
    memory = TabMemory()
    try:
        _, _, peaks, _ = run(url, memory)
    finally:
        memory.stop()
print(f"page-ms: {statistics.median(r[0] for r in runs):.0f} "
      f"({', '.join(f'{r[0]:.0f}' for r in runs)}); saved {runs[-1][3]} bytes")
print(f"page-offer-ms: {statistics.median(r[1] for r in runs):.0f}")
for name, (resident, own) in zip(["idle", "offer", "peak"], peaks):
    print(f"page-{name}-mib: {resident:.1f} (own {own:.1f})")
