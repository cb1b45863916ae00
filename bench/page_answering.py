#!/usr/bin/python3
"""The page in headless Chromium, served from this machine: the longest its main thread goes
without answering while each listing loads (a 10 ms interval's ticks: a longer gap between two is
a time the page could not answer), and the time the Load took: until the box shows the
conversion, or until a conversion too large for the box is offered for saving.

usage: page_answering.py SITE_FOLDER LISTING...
Prints a line for each listing.
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "web"))
from page_support import served  # noqa: E402
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

site = pathlib.Path(sys.argv[1]).resolve()
listings = [pathlib.Path(p).resolve() for p in sys.argv[2:]]


def watch(driver, url, listing):
    driver.get(url)
    wait = WebDriverWait(driver, 300, poll_frequency=0.05)
    wait.until(lambda d: d.execute_script(
        "return document.getElementById('Form1').getAttribute('aria-busy') === 'false'"))
    driver.execute_script("""
        window.watching = { longest: 0, last: performance.now(), chosen: 0 };
        window.watching.ticks = setInterval(() => {
            const now = performance.now();
            window.watching.longest = Math.max(window.watching.longest, now - window.watching.last);
            window.watching.last = now;
        }, 10);
        document.getElementById('listing-picker').addEventListener('change', () => {
            window.watching.chosen = performance.now();
            window.watching.longest = 0;
            window.watching.last = performance.now();
        }, { capture: true });""")
    driver.find_element(By.ID, "Command1").click()
    driver.find_element(By.ID, "listing-picker").send_keys(str(listing))
    wait.until(lambda d: d.execute_script(
        "return !window.sec2qlm.busy && (document.getElementById('question').open ||"
        " !document.getElementById('Text2').hidden"
        " && window.sec2qlm.box.length > 0)"))
    offered = driver.execute_script("return document.getElementById('question').open")
    # A tick more, so that a gap that ends the Load is counted.
    return offered, driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const loaded = performance.now() - window.watching.chosen;
        setTimeout(() => {
            clearInterval(window.watching.ticks);
            done([window.watching.longest, loaded]);
        }, 50);""")


options = webdriver.ChromeOptions()
options.binary_location = "/usr/bin/chromium"
for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"]:
    options.add_argument(argument)
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    with served(site) as url:
        for listing in listings:
            offered, (longest, loaded) = watch(driver, url, listing)
            ending = "offered for saving" if offered else "shown"
            print(f"page Load of {listing.name} ({listing.stat().st_size} bytes, {ending}): "
                  f"longest time without answering {longest:.0f} ms, Load {loaded:.0f} ms")
finally:
    driver.quit()
