#!/usr/bin/python3
"""The page in a real browser (headless Chromium, driven through chromedriver).

usage: page_test.py PAGE_DIR CLI MAKE_LISTING FIXTURES [SAMPLES]
PAGE_DIR holds sec2qlm.html and site/; CLI is the batch command whose bytes and words the page
must give; MAKE_LISTING writes a large listing; SAMPLES, when given, is a folder of listings.
"""

import base64
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from page_support import CANCEL_WHEN_PROGRESS_SHOWS, served
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

PAGE_DIR, CLI, MAKE_LISTING, FIXTURES = (pathlib.Path(a).resolve() for a in sys.argv[1:5])
SAMPLES = pathlib.Path(sys.argv[5]).resolve() if len(sys.argv) > 5 else None
CAPTION = "Conversion to QLM File Format (Version 2)"


def listings():
    found = sorted(FIXTURES.glob("*.*"))
    if SAMPLES and SAMPLES.is_dir():
        found += sorted(p for p in SAMPLES.rglob("*") if p.is_file() and p.suffix != ".md")
    return found


def cli(listing, *options):
    """The batch command's output bytes and its messages, the listing named as the page names it."""
    run = subprocess.run([str(CLI), *options, "-o", "-", listing.name], cwd=listing.parent,
                         capture_output=True)
    return run.stdout, run.stderr.decode()


def browser(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=800,600"]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.default_directory": str(downloads),
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


class Page:
    """The page as a user works it: the real file input, the buttons, the dialogs."""

    def __init__(self, driver, downloads):
        self.driver = driver
        self.downloads = downloads
        self.wait = WebDriverWait(driver, int(os.environ.get("PAGE_WAIT", "60")), poll_frequency=0.05)

    def open(self, url, downloading=True):
        self.driver.get(url)
        self.wait.until(lambda d: d.execute_script(
            "return document.getElementById('Form1').getAttribute('aria-busy') === 'false'"))
        if downloading:
            # The browser's save picker asks the user; the download is what a test can read.
            self.driver.execute_script("delete window.showSaveFilePicker;"
                                       "window.showSaveFilePicker = undefined;")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def element(self, id_):
        return self.driver.find_element(By.ID, id_)

    def box(self):
        """The box's text to type into: its editor's content."""
        return self.driver.find_element(By.CSS_SELECTOR, "#Text2 .cm-content")

    def text(self):
        """The box's whole text, its lines parted by CR LF as the document's are."""
        return self.js("return window.sec2qlm.box.slice(0, window.sec2qlm.box.length)")

    def state(self):
        return "Converted" if self.js("return !document.getElementById('Text2').hidden") else "Idle"

    def dialog(self):
        """The open question's or message's text and answers, or nothing."""
        return self.js("""
            const d = document.getElementById('question');
            if (!d.open) return null;
            return [document.getElementById('question-text').textContent,
                    [...d.querySelectorAll('button')].map(b => b.textContent)];""")

    def answer(self, text):
        """Answers the open dialog; waits until it has gone or another has taken its place."""
        self.wait.until(lambda d: self.dialog())
        asked = self.dialog()
        buttons = self.driver.find_elements(By.CSS_SELECTOR, "#question-buttons button")
        next(b for b in buttons if b.text == text).click()
        self.wait.until(lambda d: self.dialog() != asked)

    def settled(self):
        return self.js("return !window.sec2qlm.busy") and (
            self.dialog() or self.state() == "Converted")

    def load(self, listing):
        """Loads through Load and the file input; the first question or message, if any."""
        self.element("Command1").click()
        self.element("listing-picker").send_keys(str(listing))
        self.wait.until(lambda d: self.settled())
        return self.dialog()

    def save(self):
        """Saves through Save; the bytes downloaded."""
        before = set(self.downloads.iterdir())
        self.element("Command2").click()
        def downloaded(_):
            new = [p for p in set(self.downloads.iterdir()) - before
                   if not p.name.endswith(".crdownload")]
            return new[0] if new else None
        path = self.wait.until(downloaded)
        time.sleep(0.1)
        data = path.read_bytes()
        path.unlink()
        return path.name, data


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.downloads = pathlib.Path(cls.scratch.name) / "downloads"
        cls.downloads.mkdir()
        cls.driver = browser(cls.downloads)
        cls.page = Page(cls.driver, cls.downloads)
        cls.single_file = (PAGE_DIR / "sec2qlm.html").as_uri()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.scratch.cleanup()

    def setUp(self):
        self.page.open(self.single_file)

    def test_every_listing_saves_the_batch_commands_bytes_with_its_words(self):
        for listing in listings():
            with self.subTest(listing=listing.name):
                self.page.open(self.single_file)
                first = self.page.load(listing)
                options = []
                if first and first[1] == ["Convert", "Cancel"]:
                    self.assertIn(f"{listing.name} has no column ruler", first[0])
                    options = ["--no-ruler"]
                    self.page.answer("Convert")
                    self.page.wait.until(lambda d: self.page.settled())
                expected, words = cli(listing, *options)
                said = self.page.dialog()
                if said:
                    for line in said[0].split("\n"):
                        self.assertIn(f"sec2qlm-cli: {line}\n", words)
                    self.page.answer("OK")
                if not expected:
                    self.assertEqual(self.page.state(), "Idle")
                    continue
                self.assertEqual(self.driver.title, f"{listing.name} \u2013 {CAPTION}")
                name, saved = self.page.save()
                self.assertEqual(name, listing.stem + ".QLM")
                self.assertEqual(saved, expected)
                self.assertEqual(self.page.state(), "Idle")
                self.assertEqual(self.driver.title, f"Saved {name} \u2013 {CAPTION}")

    def test_a_file_that_is_no_listing_is_refused_in_the_batch_commands_words(self):
        path = pathlib.Path(self.scratch.name) / "notes.txt"
        path.write_text("shopping: milk, eggs\n")
        said = self.page.load(path)
        _, words = cli(path)
        self.assertTrue(words.startswith(f"sec2qlm-cli: {said[0]}\n"), words)
        self.assertEqual(self.driver.execute_script(
            "return document.getElementById('question').getAttribute('role')"), "alertdialog")
        self.page.answer("OK")
        self.assertEqual(self.page.state(), "Idle")

    def test_keys_by_their_place_and_the_focus_after_a_dialog(self):
        # A message answered gives the focus to Load, not to the page itself.
        path = pathlib.Path(self.scratch.name) / "notes.txt"
        path.write_text("shopping: milk, eggs\n")
        self.page.load(path)
        self.page.answer("OK")
        self.assertEqual(self.page.js("return document.activeElement.id"), "Command1")
        # Ctrl and a letter's key on a keyboard whose letters are not Latin: its place counts.
        self.page.load(FIXTURES / "invented.sec")
        self.page.js("""document.dispatchEvent(new KeyboardEvent('keydown', {
            key: '\u0439', code: 'KeyQ', ctrlKey: true, bubbles: true, cancelable: true }));""")
        self.page.wait.until(lambda d: self.page.dialog())
        self.assertEqual(self.page.dialog()[0],
                         "The conversion has not been saved. Save it before quitting?")
        self.page.answer("Cancel")
        self.assertNotEqual(self.page.js("return document.activeElement.tagName"), "BODY")
        # One heading names the page; the status line is read as what it says.
        self.assertEqual(self.page.js("return document.querySelectorAll('h1').length"), 1)
        self.assertIsNone(self.page.element("Label3").get_attribute("aria-label"))

    def test_the_rulerless_question_can_be_declined(self):
        path = pathlib.Path(self.scratch.name) / "bare.sec"
        # The fixture's worlds without its header and ruler.
        path.write_bytes((FIXTURES / "invented.sec").read_bytes().split(b"....8\n", 1)[1])
        question = self.page.load(path)
        self.assertEqual(question[1], ["Convert", "Cancel"])
        self.page.answer("Cancel")
        self.assertEqual(self.page.state(), "Idle")
        self.assertEqual(self.driver.title, CAPTION)

    def test_an_edit_round_trip_keeps_the_windows_1252_table(self):
        self.page.load(FIXTURES / "invented.sec")
        box = self.page.box()
        box.send_keys(Keys.CONTROL, Keys.END)
        box.send_keys("\u20ac\u0416")  # the euro sign is 0x80; Zhe has no byte
        _, saved = self.page.save()
        expected, _ = cli(FIXTURES / "invented.sec")
        self.assertEqual(saved, expected + b"\x80?")

    def test_the_page_follows_the_dark_setting_and_has_no_scroll_bar(self):
        # The whole page fits the window: nothing stands below the form.
        self.assertEqual(self.page.js(
            "return document.documentElement.scrollHeight - window.innerHeight"), 0)
        background = "return getComputedStyle(document.body).backgroundColor"
        light = self.page.js(background)
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        try:
            dark = self.page.js(background)
        finally:
            self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        luminance = lambda rgb: sum(int(v) for v in rgb[rgb.index("(") + 1:-1].split(",")[:3])
        self.assertGreater(luminance(light), 600)
        self.assertLess(luminance(dark), 150)

    def test_a_larger_default_font_and_a_touch_screen_are_followed(self):
        try:
            self.driver.execute_cdp_cmd("Page.setFontSizes",
                                        {"fontSizes": {"standard": 24, "fixed": 24}})
            self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                        {"enabled": True, "maxTouchPoints": 5})
            self.page.open(self.single_file)
            self.page.load(FIXTURES / "invented.sec")
            size = lambda selector: self.page.js(
                "return parseFloat(getComputedStyle(document.querySelector(arguments[0]))"
                ".fontSize)", selector)
            self.assertEqual(size("#Label3"), 18)  # 9 points of the usual 12, grown by half
            self.assertEqual(size("#Text2 .cm-scroller"), 19.5)
            self.assertTrue(self.page.js("return matchMedia('(pointer: coarse)').matches"))
            heights = self.page.js("""return ['Command1', 'Command2', 'Command3', 'Label2']
                .map((id) => document.getElementById(id).getBoundingClientRect().height)""")
            self.assertTrue(all(h >= 44 for h in heights), heights)
        finally:
            self.driver.execute_cdp_cmd("Page.setFontSizes",
                                        {"fontSizes": {"standard": 16, "fixed": 13}})
            self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": False})

    def test_tab_moves_the_focus_and_types_no_tab(self):
        self.page.load(FIXTURES / "invented.sec")
        box = self.page.box()
        box.click()
        before = self.page.text()
        # While the box has the focus the status line gives the caret's place, as the ruler
        # counts columns, and whether typing replaces (Insert or Ctrl+Shift+O switches); away
        # from the box it says nothing.
        status = lambda: self.page.js("return document.getElementById('Label3').textContent")
        box.send_keys(Keys.CONTROL, Keys.HOME)
        self.page.wait.until(lambda d: status() == "Ln 1, Col 1, Overtype")
        box.send_keys(Keys.DOWN, Keys.END)
        second = before.split("\r\n")[1]
        self.page.wait.until(lambda d: status() == f"Ln 2, Col {len(second) + 1}, Overtype")
        box.send_keys(Keys.CONTROL, Keys.SHIFT, "o")
        self.page.wait.until(lambda d: status() == f"Ln 2, Col {len(second) + 1}, Insert")
        box.send_keys(Keys.INSERT)
        self.page.wait.until(lambda d: status() == f"Ln 2, Col {len(second) + 1}, Overtype")
        box.send_keys(Keys.TAB)
        self.assertEqual(self.page.js("return document.activeElement.id"), "Command2")
        self.assertEqual(self.page.text(), before)
        self.assertEqual(status(), "")
        # The box's text is named, and tells a screen reader its keys; the element around it,
        # which has no role, carries no name.
        self.assertEqual(box.get_attribute("aria-label"), "Conversion in the QLM layout")
        self.assertIn("Ctrl+Shift+O", box.get_attribute("aria-description"))
        self.assertIsNone(self.page.element("Text2").get_attribute("aria-label"))

    def test_edits_typed_over_keep_every_column(self):
        # Each edit as a user makes it, then Save: the batch command's bytes but for the
        # characters edited, every column after them where it stood.
        listing = FIXTURES / "invented.sec"
        expected, _ = cli(listing)
        column = 7  # the name's first character, on the first line
        keys = lambda *pressed: lambda box: box.send_keys(*pressed)
        paste = lambda text: lambda box: self.page.js("""
            const data = new DataTransfer();
            data.setData('text/plain', arguments[1]);
            arguments[0].dispatchEvent(new ClipboardEvent('paste', {
                clipboardData: data, bubbles: true, cancelable: true }));""", box, text)
        cases = [
            ("paste", column, [paste("Xy")], [(0, column, b"Xy")]),
            ("paste with a tab", column, [paste("A\tB")], [(0, column, b"A        B")]),
            ("paste of lines", column, [paste("Q\rR\n")], [(0, column, b"Q"), (1, column, b"R")]),
            ("Backspace", column + 2, [keys(Keys.BACKSPACE)], [(0, column + 1, b" ")]),
            ("Delete", column, [keys(Keys.DELETE, Keys.DELETE)], [(0, column, b"  ")]),
            ("selection typed over", column,
             [keys(Keys.SHIFT, Keys.RIGHT, Keys.RIGHT, Keys.RIGHT, Keys.NULL, "w")],
             [(0, column, b"w  ")]),
            ("Enter goes on to the next line", column, [keys(Keys.ENTER, "z")], [(1, 0, b"z")]),
            ("one undo", column, [keys("x"), keys(Keys.CONTROL, "z")], []),
            ("nothing of the filling to undo", column, [keys(Keys.CONTROL, "z")], []),
            ("undo and redo", column,
             [keys("x"), keys("y"), keys(Keys.CONTROL, "z"), keys(Keys.CONTROL, "y")],
             [(0, column, b"xy")]),
            ("undo of a paste", column, [paste("Xy"), keys(Keys.CONTROL, "z")], []),
        ]
        starts = [0, expected.index(b"\r\n") + 2]  # of the first two lines
        for what, start, actions, changed in cases:
            with self.subTest(what):
                self.page.open(self.single_file)
                self.page.load(listing)
                box = self.page.box()
                box.click()
                self.page.js("window.sec2qlm.box.view.dispatch({ selection: { anchor: arguments[0] } })",
                             start)
                for action in actions:
                    action(box)
                _, saved = self.page.save()
                edited = bytearray(expected)
                for line, at, bytes_ in changed:
                    at += starts[line]
                    edited[at:at + len(bytes_)] = bytes_
                self.assertEqual(saved, bytes(edited))

    def test_a_drop_on_the_box_goes_to_the_window_and_never_into_the_text(self):
        self.page.load(FIXTURES / "invented.sec")
        before = self.page.text()
        self.page.js("""
            const data = new DataTransfer();
            data.items.add(new File(['0101 x'], 'Other.sec'));
            arguments[0].dispatchEvent(new DragEvent('drop', {
                dataTransfer: data, bubbles: true, cancelable: true }));""", self.page.box())
        self.page.wait.until(lambda d: self.page.dialog())
        self.assertEqual(self.page.dialog()[0],
                         "Other.sec: not loaded; save the conversion shown first, or quit")
        self.page.answer("OK")
        self.assertEqual(self.page.text(), before)

    def test_find_and_go_to_line_by_keys(self):
        self.page.load(FIXTURES / "invented.sec")
        box = self.page.box()
        box.click()
        caret = lambda: self.page.js("""
            const box = window.sec2qlm.box, range = box.view.state.selection.main;
            return [box.caret().line, box.view.state.sliceDoc(range.from, range.to)];""")
        box.send_keys(Keys.CONTROL, "f")
        field = self.page.wait.until(lambda d: d.find_element(
            By.CSS_SELECTOR, "#Text2 .cm-search input[name=search]"))
        field.send_keys("quorin", Keys.ENTER)
        self.page.wait.until(lambda d: caret() == [2, "Quorin"])
        field.send_keys(Keys.ESCAPE)
        self.page.wait.until(lambda d: self.page.js(
            "return window.sec2qlm.box.hasFocus"))
        active = self.driver.switch_to.active_element
        active.send_keys(Keys.F3)  # the only one, found again from the start
        self.page.wait.until(lambda d: caret() == [2, "Quorin"])
        active.send_keys(Keys.CONTROL, "g")
        line = self.page.wait.until(lambda d: d.find_element(
            By.CSS_SELECTOR, "#Text2 .cm-panel input[name=line]"))
        line.send_keys("1", Keys.ENTER)
        self.page.wait.until(lambda d: caret() == [1, ""])
        self.assertIsNone(self.page.dialog())

    def test_the_status_line_says_what_the_columns_lost(self):
        # With the conversion, after the caret's place; every line named in its tooltip.
        self.page.load(FIXTURES / "long-values.tab")
        self.page.element("Text2").click()
        status = lambda: self.page.js("return document.getElementById('Label3').textContent")
        self.page.wait.until(
            lambda d: status().endswith(" \u2013 2 worlds cut to the QLM columns"))
        self.assertTrue(status().startswith("Ln "))
        detail = self.page.js("return document.getElementById('Label3').title")
        self.assertIn("1 name longer than the QLM's 14 characters, cut to 14: line 2 "
                      "(Vireo Grand Station)", detail)
        self.assertIn("line 3 (Tz left out)", detail)
        self.assertIsNone(self.page.dialog())

    def test_quit_asks_before_it_puts_an_unsaved_conversion_away(self):
        self.page.load(FIXTURES / "invented.sec")
        self.page.element("Command3").click()
        self.page.wait.until(lambda d: self.page.dialog())
        question, answers = self.page.dialog()
        self.assertEqual(question, "The conversion has not been saved. Save it before quitting?")
        self.assertEqual(answers, ["Save", "Quit Without Saving", "Cancel"])
        self.page.answer("Cancel")
        self.assertEqual(self.page.state(), "Converted")
        self.page.element("Command3").click()
        self.page.answer("Quit Without Saving")
        self.assertEqual(self.page.state(), "Idle")

    def test_the_help_line_shows_the_manuals_part_on_the_page(self):
        manual = (pathlib.Path(__file__).resolve().parents[2] / "docs" / "manual.md").read_text()
        using = manual[manual.index("### Using the page"):].split("\n\n")[2]
        self.page.element("Label2").click()
        self.page.wait.until(lambda d: self.page.js("return help.open"))
        shown = self.page.element("help").text
        # The manual's words, as they read there, and none of its marks.
        self.assertIn(" ".join(using.split()).replace("`", ""), " ".join(shown.split()))
        for mark in ["`", "**", "]("]:
            self.assertNotIn(mark, shown)
        self.page.element("help").find_element(By.TAG_NAME, "button").click()
        self.assertFalse(self.page.js("return help.open"))

    def test_leaving_is_asked_about_while_work_runs_or_a_conversion_is_unsaved(self):
        leaving = ("const e = new Event('beforeunload', {cancelable: true});"
                   "dispatchEvent(e); return e.defaultPrevented;")
        self.assertFalse(self.page.js(leaving))
        self.page.load(FIXTURES / "invented.sec")
        self.assertTrue(self.page.js(leaving))
        self.page.save()
        self.assertFalse(self.page.js(leaving))
        # A save under way, asked about the moment its progress shows, and then cancelled.
        self.page.js("""
            window.sec2qlm.progressDelayMs = 0;
            const progress = document.getElementById('progress');
            new MutationObserver((_, watcher) => {
                if (!progress.open) return;
                watcher.disconnect();
                const e = new Event('beforeunload', {cancelable: true});
                dispatchEvent(e);
                window.askedWhileWorking = e.defaultPrevented;
                document.getElementById('progress-cancel').click();
            }).observe(progress, { attributes: true });""")
        self.page.load(self.big_listing())
        self.page.answer("Save As QLM File")
        self.page.wait.until(lambda d: self.page.js("return 'askedWhileWorking' in window"))
        self.assertTrue(self.page.js("return window.askedWhileWorking"))
        self.page.wait.until(lambda d: not self.page.js("return window.sec2qlm.busy"))

    def test_the_save_picker_gets_the_proposal_and_the_bytes(self):
        self.page.open(self.single_file, downloading=False)
        self.page.js("""
            window.saved = null;
            window.showSaveFilePicker = async (options) => ({
                name: 'Chosen.QLM',
                createWritable: async () => {
                    const parts = [];
                    return { write: async (piece) => parts.push(new Uint8Array(
                                 piece instanceof Blob ? await piece.arrayBuffer() : piece)),
                             close: async () => { window.saved = {
                                 suggested: options.suggestedName,
                                 bytes: parts.flatMap((part) => Array.from(part)) }; } };
                },
            });""")
        self.page.load(FIXTURES / "invented.sec")
        self.page.element("Command2").click()
        self.page.wait.until(lambda d: self.page.js("return window.saved"))
        saved = self.page.js("return window.saved")
        self.assertEqual(saved["suggested"], "invented.QLM")
        self.assertEqual(bytes(saved["bytes"]), cli(FIXTURES / "invented.sec")[0])
        self.assertEqual(self.driver.title, f"Saved Chosen.QLM \u2013 {CAPTION}")

    def test_the_box_shows_and_saves_what_the_windows_show(self):
        # The box shows as much as the windows' boxes do: 86,000 worlds, saved byte for byte.
        worlds = self.big_listing().read_bytes().split(b"\n")
        path = pathlib.Path(self.scratch.name) / "worlds86k.sec"
        path.write_bytes(b"\n".join(worlds[:86005]) + b"\n")
        self.assertIsNone(self.page.load(path))
        self.assertEqual(self.page.state(), "Converted")
        expected, _ = cli(path)
        _, saved = self.page.save()
        self.assertEqual(saved, expected)

    def big_listing(self):
        big = pathlib.Path(self.scratch.name) / "big.sec"
        if not big.exists():
            with big.open("wb") as out:
                subprocess.run([str(MAKE_LISTING), "30"], stdout=out, check=True)
        return big

    def cancel_when_progress_shows(self):
        """Shows the progress at once, and presses Cancel the moment it shows."""
        self.page.js(CANCEL_WHEN_PROGRESS_SHOWS)

    def test_a_large_listing_keeps_the_page_answering_and_can_be_cancelled(self):
        big = self.big_listing()
        # Too large for the box, it is offered for saving at once, and its reading goes on as
        # it is saved. The page answers meanwhile: its progress shows, and Cancel ends the
        # saving with nothing downloaded.
        question = self.page.load(big)
        self.assertEqual(question[1], ["Save As QLM File", "Cancel"])
        self.cancel_when_progress_shows()
        self.page.answer("Save As QLM File")
        self.page.wait.until(lambda d: self.page.js("return window.cancelled"))
        self.page.wait.until(lambda d: not self.page.js("return window.sec2qlm.busy"))
        self.assertEqual(self.page.state(), "Idle")
        self.assertIsNone(self.page.dialog())
        time.sleep(1)
        self.assertEqual(list(self.downloads.glob("big*")), [])
        # Saved to its end, the download holds the batch command's bytes.
        self.page.load(big)
        self.page.answer("Save As QLM File")
        self.page.wait.until(lambda d: self.page.dialog())
        note = self.page.dialog()[0]
        self.assertRegex(note, r"^big\.QLM: written, \d+ worlds")
        # The download may still be under way when the note shows.
        expected, _ = cli(big)
        name = self.page.wait.until(lambda d: next(self.downloads.glob("big*.QLM"), None))
        self.page.wait.until(lambda d: name.stat().st_size >= len(expected))
        self.assertEqual(name.read_bytes(), expected)
        name.unlink()
        self.page.answer("OK")

    def test_a_large_listing_is_written_into_the_picked_file_as_it_is_read(self):
        big = self.big_listing()
        # The picker answers with a file of the page's own storage: a real file, which the
        # worker writes into as a picked one.
        with served(PAGE_DIR / "site") as url:
            self.page.open(url, downloading=False)
            self.page.js("""
                window.showSaveFilePicker = async () => {
                    const folder = await navigator.storage.getDirectory();
                    return folder.getFileHandle('Picked.QLM', { create: true });
                };
                window.picked = async () => {
                    const folder = await navigator.storage.getDirectory();
                    return (await folder.getFileHandle('Picked.QLM')).getFile();
                };""")
            picked_size = "return window.picked().then((file) => file.size);"
            # Cancelled part-way, the file is left as it was.
            self.page.load(big)
            self.cancel_when_progress_shows()
            self.page.answer("Save As QLM File")
            self.page.wait.until(lambda d: not self.page.js("return window.sec2qlm.busy"))
            self.assertIsNone(self.page.dialog())
            time.sleep(1)
            self.assertEqual(self.page.js(picked_size), 0)
            # Saved to its end, it holds the batch command's bytes.
            self.page.load(big)
            self.page.answer("Save As QLM File")
            self.page.wait.until(lambda d: self.page.dialog())
            self.assertRegex(self.page.dialog()[0], r"^Picked\.QLM: written, \d+ worlds")
            self.page.answer("OK")
            saved = base64.b64decode(self.page.js("""
                return window.picked().then((file) => new Promise((resolve) => {
                    const reader = new FileReader();
                    reader.onload = () => resolve(reader.result.split(',')[1]);
                    reader.readAsDataURL(file);
                }));"""))
            self.assertEqual(saved, cli(big)[0])

    def test_a_picked_file_the_worker_cannot_be_given_is_written_by_the_page(self):
        big = self.big_listing()
        self.page.open(self.single_file, downloading=False)
        # A picked file that cannot go to the worker (a stand-in object, as a browser may keep a
        # picked file to the page): the pieces come to the page, which writes them.
        self.page.js("""
            window.written = [];
            window.showSaveFilePicker = async () => ({
                name: 'Picked.QLM',
                createWritable: async () => {
                    const file = { parts: [], ended: null };
                    window.written.push(file);
                    return { write: async (piece) => file.parts.push(
                                 new Uint8Array(await piece.arrayBuffer())),
                             close: async () => { file.ended = 'closed'; },
                             abort: async () => { file.ended = 'aborted'; } };
                },
            });""")
        self.page.load(big)
        self.cancel_when_progress_shows()
        self.page.answer("Save As QLM File")
        self.page.wait.until(lambda d: not self.page.js("return window.sec2qlm.busy"))
        self.assertIn(self.page.js("return window.written.map((f) => f.ended)"),
                      [[], ["aborted"]])
        self.page.load(big)
        self.page.answer("Save As QLM File")
        self.page.wait.until(lambda d: self.page.dialog())
        self.assertRegex(self.page.dialog()[0], r"^Picked\.QLM: written, \d+ worlds")
        self.page.answer("OK")
        self.assertEqual(self.page.js("return window.written.at(-1).ended"), "closed")
        saved = base64.b64decode(self.page.js("""
            const parts = window.written.at(-1).parts;
            const whole = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
            let at = 0;
            for (const p of parts) { whole.set(p, at); at += p.length; }
            let text = '';
            for (let i = 0; i < whole.length; i += 65536)
                text += String.fromCharCode.apply(null, whole.subarray(i, i + 65536));
            return btoa(text);"""))
        self.assertEqual(saved, cli(big)[0])

    def test_the_site_works_offline_once_visited(self):
        with served(PAGE_DIR / "site") as url:
            self.page.open(url)
            self.page.wait.until(lambda d: self.page.js(
                "return navigator.serviceWorker.controller !== null || "
                "(location.reload(), false)"))
        self.page.open(url)
        self.page.load(FIXTURES / "invented.sec")
        _, saved = self.page.save()
        self.assertEqual(saved, cli(FIXTURES / "invented.sec")[0])
        manifest = self.page.js("return document.querySelector('link[rel=manifest]').href")
        self.assertTrue(manifest.endswith("manifest.webmanifest"))

    def test_a_returning_user_gets_the_new_version(self):
        # Two versions of the site at one address, their files dated long ago, so that the
        # browser's own cache would keep the first for a long while.
        versions = pathlib.Path(self.scratch.name) / "versions"
        live = versions / "live"
        shutil.copytree(PAGE_DIR / "site", versions / "first")
        second = versions / "second"
        shutil.copytree(PAGE_DIR / "site", second)
        worker = second / "service-worker.js"
        worker.write_text(re.sub(r'const Cache = "([^"]*)"', r'const Cache = "\1-next"',
                                 worker.read_text()))
        index = second / "index.html"
        index.write_text(index.read_text().replace(
            "</body>", '<p id="edition" hidden>next</p></body>'))
        # (The second a year younger: a server says so of a newer file.)
        for folder, years in (("first", 5), ("second", 4)):
            long_ago = time.time() - years * 365 * 86400
            for path in (versions / folder).rglob("*"):
                os.utime(path, (long_ago, long_ago))
        shutil.copytree(versions / "first", live)
        with served(live) as url:
            self.page.open(url)
            self.page.wait.until(lambda d: self.page.js(
                "return navigator.serviceWorker.controller !== null || "
                "(location.reload(), false)"))
            shutil.rmtree(live)
            shutil.copytree(second, live)
            # The next visit finds the new version and keeps it; the one after shows it.
            self.page.open(url)
            kept = "caches.keys().then(arguments[0])"
            self.page.wait.until(lambda d: [name.endswith("-next")
                                            for name in d.execute_async_script(kept)] == [True])
            self.page.open(url)
            self.assertTrue(self.page.js("return document.getElementById('edition') !== null"),
                            "the new version's worker keeps the old page")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
