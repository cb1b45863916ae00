#!/usr/bin/python3
"""One table of cases for the page in every engine it is tested in (see browsers.py), each from
the served site and from the single file opened from disk: the conversions' bytes against the
batch command's, the rulerless question, an edit round trip, a listing too large for the box
offered for saving (cancelled, then saved whole), the site offline once visited, and a form
that fits every window from a phone's up with nothing overlapping. The
fullest set, in Chromium alone, is page_test.py.

usage: engines_test.py PAGE_DIR CLI MAKE_LISTING FIXTURES ENGINE...
ENGINE is chromium, firefox or webkit (WebKit needs a display).
"""

import base64
import pathlib
import subprocess
import sys
import tempfile
import unittest

import browsers
from page_support import CANCEL_WHEN_PROGRESS_SHOWS, served

PAGE_DIR, CLI, MAKE_LISTING, FIXTURES = (pathlib.Path(a).resolve() for a in sys.argv[1:5])
ENGINES = sys.argv[5:]
CAPTION = "Conversion to QLM File Format (Version 2)"

# Defined before each script: waiting inside the page, the page's state and its dialog.
PRELUDE = """
const until = async (test, what) => {
    const end = Date.now() + 120000;
    while (!test()) {
        if (Date.now() > end)
            throw new Error('timed out waiting for ' + what);
        await new Promise((resolve) => setTimeout(resolve, 20));
    }
};
const question = document.getElementById('question');
const dialog = () => question.open ? [document.getElementById('question-text').textContent,
    [...question.querySelectorAll('#question-buttons button')].map((b) => b.textContent)] : null;
const shown = () => !document.getElementById('Text2').hidden;
// Nothing more will happen until the user acts: a dialog waits, or every command is done.
const settled = () => !window.sec2qlm.busy && (question.open || window.sec2qlm.handling === 0);
"""

# Saving without a save picker ends in a download: the test keeps each one's name and Blob
# instead of letting the browser save it.
KEEP_DOWNLOADS = """
await until(() => document.getElementById('Form1').getAttribute('aria-busy') === 'false',
            'the page');
delete window.showSaveFilePicker;
window.showSaveFilePicker = undefined;
window.saves = [];
const blobs = new Map();
const make = URL.createObjectURL;
URL.createObjectURL = (object) => {
    const url = make.call(URL, object);
    blobs.set(url, object);
    return url;
};
HTMLAnchorElement.prototype.click = function () {
    window.saves.push({ name: this.download, blob: blobs.get(this.href) });
};
"""


# The editor's ways in: typed text as the editor takes it from the browser, a key as the
# browser hands it over, a paste and a drop with what they bring.
EDITING = """
const contentOf = () => window.sec2qlm.box.view.contentDOM;
const type = (text) => {
    const view = window.sec2qlm.box.view, range = view.state.selection.main;
    view.dispatch({ changes: { from: range.from, to: range.to, insert: text },
                    selection: { anchor: range.from + text.length }, userEvent: 'input.type' });
};
const key = (name, modifiers = {}, target = contentOf()) => target.dispatchEvent(
    new KeyboardEvent('keydown', Object.assign({ key: name, bubbles: true, cancelable: true },
                                               modifiers)));
const paste = (text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true,
                                                cancelable: true });
    // Firefox makes the event with an empty transfer of its own, not the one it was given.
    Object.defineProperty(event, 'clipboardData', { value: data });
    contentOf().dispatchEvent(event);
};
const drop = (file) => {
    const data = new DataTransfer();
    data.items.add(file);
    contentOf().dispatchEvent(new DragEvent('drop', {
        dataTransfer: data, bubbles: true, cancelable: true }));
};
"""


def cli(listing, *options):
    run = subprocess.run([str(CLI), *options, "-o", "-", listing.name], cwd=listing.parent,
                         capture_output=True)
    return run.stdout


class Page:
    def __init__(self, browser):
        self.browser = browser

    def run(self, body, *args):
        return self.browser.run(PRELUDE + body, *args)

    def open(self, url):
        self.browser.open(url)
        self.run(KEEP_DOWNLOADS)

    def load(self, listing):
        """Loads through Load and the file input: the first question or message, if any."""
        self.run("document.getElementById('Command1').click();")
        self.browser.choose_file("listing-picker", listing)
        # Shown, its name is in the title; otherwise a dialog says why not, or asks.
        return self.run("""
            await until(() => settled() && (question.open ||
                        document.title.startsWith(arguments[0] + ' \u2013')), 'the listing');
            return dialog();""", listing.name)

    def answer(self, text):
        """Answers the open dialog; then the next dialog, if any, once the page has settled."""
        return self.run("""
            const [text] = arguments;
            const asked = JSON.stringify(dialog());
            [...question.querySelectorAll('button')].find((b) => b.textContent === text).click();
            await until(() => JSON.stringify(dialog()) !== asked, 'the answer');
            await until(settled, 'what follows');
            return dialog();""", text)

    def save(self):
        """Saves through Save: the download's name and bytes."""
        self.run("""
            document.getElementById('Command2').click();
            await until(() => window.saves.length > 0 && settled(), 'the download');""")
        return self.take_download()

    def take_download(self):
        """The first download the page has made since: its name and bytes."""
        name, data = self.run("""
            const save = window.saves.shift();
            const bytes = new Uint8Array(await save.blob.arrayBuffer());
            let text = '';
            for (let i = 0; i < bytes.length; i += 32768)
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
            return [save.name, btoa(text)];""")
        return name, base64.b64decode(data)

    def title(self):
        return self.run("return document.title;")

    def state(self):
        return self.run("return shown() ? 'Converted' : 'Idle';")


class Cases:
    """The table, for one engine and one place the page comes from."""

    engine = None
    place = None  # "site" or "file"

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.browser = browsers.ENGINES[cls.engine]()
        cls.page = Page(cls.browser)
        cls.server = None
        if cls.place == "site":
            cls.server = served(PAGE_DIR / "site")
            cls.url = cls.server.__enter__()
        else:
            cls.url = (PAGE_DIR / "sec2qlm.html").as_uri()
        print(f"\n{cls.browser.version}, {cls.place}", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        if cls.server:
            cls.server.__exit__(None, None, None)
        cls.scratch.cleanup()

    def setUp(self):
        self.page.open(self.url)

    def test_listings_convert_to_the_batch_commands_bytes(self):
        bare = pathlib.Path(self.scratch.name) / "bare.sec"
        # The fixture's worlds without its header and ruler: asked about, read by fields.
        bare.write_bytes((FIXTURES / "invented.sec").read_bytes().split(b"....8\n", 1)[1])
        for listing, rulerless in [(FIXTURES / "invented.sec", False),
                                   (FIXTURES / "one-word-stars.tab", False), (bare, True)]:
            with self.subTest(listing=listing.name):
                self.page.open(self.url)
                asked = self.page.load(listing)
                if rulerless:
                    self.assertIn(f"{listing.name} has no column ruler", asked[0])
                    self.assertEqual(asked[1], ["Convert", "Cancel"])
                    asked = self.page.answer("Convert")
                self.assertIsNone(asked)
                self.assertEqual(self.page.title(), f"{listing.name} \u2013 {CAPTION}")
                name, saved = self.page.save()
                self.assertEqual(name, listing.stem + ".QLM")
                self.assertEqual(saved, cli(listing, *(["--no-ruler"] if rulerless else [])))
                self.assertEqual(self.page.state(), "Idle")
        # Declined, the question leaves the page as it was.
        self.page.open(self.url)
        self.page.load(bare)
        self.assertIsNone(self.page.answer("Cancel"))
        self.assertEqual(self.page.state(), "Idle")
        self.assertEqual(self.page.title(), CAPTION)

    def test_edits_typed_over_keep_every_column_and_a_drop_is_never_typed(self):
        # The editor's own ways in, as this engine gives them: typed text as the editor takes
        # it, keys as the browser hands them over, a paste and a drop as events.
        self.page.load(FIXTURES / "invented.sec")
        found = self.page.run(EDITING + """
            const box = window.sec2qlm.box, view = box.view;
            view.focus();
            view.dispatch({ selection: { anchor: 7 } });
            type('x');                 // over the name's first character
            key('Backspace');          // and blanked again
            key('Delete');             // the next one blanked, the caret past it
            paste('A\\tB\\r\\nQ');     // a tab to the next stop; the line below, same column
            key('z', { ctrlKey: true });      // the paste undone
            type('\\u20ac\\u0416');     // the euro sign is byte 0x80; Zhe has no byte
            const text = box.slice(0, box.length);
            drop(new File(['0101 x'], 'Other.sec'));
            await until(() => question.open, 'the refusal');
            const refused = dialog()[0];
            question.querySelector('button').click();
            await until(settled, 'the refusal answered');
            // Find, and go to a line, in the editor's panel.
            key('f', { ctrlKey: true });
            await until(() => view.dom.querySelector('.cm-search input[name=search]'), 'Find');
            const field = view.dom.querySelector('.cm-search input[name=search]');
            field.value = 'quorin';
            field.dispatchEvent(new Event('change', { bubbles: true }));
            key('F3', {}, field);
            const range = view.state.selection.main;
            const foundText = view.state.sliceDoc(range.from, range.to);
            key('Escape', {}, field);
            key('g', { ctrlKey: true });
            await until(() => view.dom.querySelector('.cm-panel input[name=line]'), 'Go to line');
            const line = view.dom.querySelector('.cm-panel input[name=line]');
            line.value = '1';
            line.form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
            await until(() => view.state.selection.main.head === 0, 'the line');
            return [text === box.slice(0, box.length), refused, foundText,
                    box.caret().line, view.state.selection.main.head];""")
        self.assertEqual(found, [True, "Other.sec: not loaded; save the conversion shown first, "
                                 "or quit", "Quorin", 1, 0])
        _, saved = self.page.save()
        expected = bytearray(cli(FIXTURES / "invented.sec"))
        expected[7:10] = b" \x80?"
        self.assertEqual(saved, bytes(expected))

    def test_the_box_shows_and_saves_86000_worlds(self):
        big = pathlib.Path(self.scratch.name) / "86k.sec"
        with big.open("wb") as out:
            listing = subprocess.run([str(MAKE_LISTING), "7"], stdout=subprocess.PIPE,
                                     check=True).stdout
            out.write(b"\n".join(listing.split(b"\n")[:86005]) + b"\n")
        self.assertIsNone(self.page.load(big))
        self.assertEqual(self.page.state(), "Converted")
        self.assertEqual(self.page.save(), ("86k.QLM", cli(big)))

    def test_a_listing_too_large_for_the_box_is_offered_cancelled_and_saved(self):
        big = pathlib.Path(self.scratch.name) / "big.sec"
        with big.open("wb") as out:
            subprocess.run([str(MAKE_LISTING), "12"], stdout=out, check=True)
        question = self.page.load(big)
        # Named, with its size, and where the file goes.
        self.assertRegex(question[0], r"^big\.sec \(11 MiB\) converts to more than 8 MiB, "
                         r"too large to show and edit here\. .* The next step asks where\.$")
        self.assertEqual(question[1], ["Save As QLM File", "Cancel"])
        # The progress shows at once, and its Cancel is pressed the moment it shows.
        self.page.run(CANCEL_WHEN_PROGRESS_SHOWS)
        self.assertIsNone(self.page.answer("Save As QLM File"))
        self.assertTrue(self.page.run("return window.cancelled;"))
        self.assertEqual(self.page.state(), "Idle")
        self.assertEqual(self.page.run("return window.saves.length;"), 0)
        # Saved to its end, the download holds the batch command's bytes.
        self.page.load(big)
        note = self.page.answer("Save As QLM File")
        self.assertRegex(note[0], r"^big\.QLM: written, \d+ worlds")
        self.page.answer("OK")
        self.assertEqual(self.page.run("return window.saves.length;"), 1)
        self.assertEqual(self.page.take_download(), ("big.QLM", cli(big)))


class OfflineCase:
    def test_the_site_works_offline_once_visited(self):
        with served(PAGE_DIR / "site") as url:
            self.page.open(url)
            self.page.run("""
                await navigator.serviceWorker.ready;
                if (!navigator.serviceWorker.controller)
                    await new Promise((resolve) =>
                        navigator.serviceWorker.addEventListener('controllerchange', resolve));""")
        # The server has gone.
        self.page.open(url)
        self.page.load(FIXTURES / "invented.sec")
        _, saved = self.page.save()
        self.assertEqual(saved, cli(FIXTURES / "invented.sec"))


class LayoutCase:
    def each_state_font_and_size(self, sizes):
        """Idle (the picture) and Converted (the box), and a question over the form; at the usual
        font, and with the root's font at 24 px, as a user's larger default font sets it; at
        each size. Yields what the case is, for a subtest."""
        for state in ["Idle", "Converted", "asking"]:
            if state == "Converted":
                self.page.load(FIXTURES / "invented.sec")
            if state == "asking":
                self.page.run("document.getElementById('Command3').click();"
                              "await until(() => question.open, 'the question');")
            for font in ["", "24px"]:
                self.page.run("document.documentElement.style.fontSize = arguments[0];", font)
                for width, height in sizes:
                    got = self.browser.set_viewport(width, height)
                    yield {"state": state, "font": font or "usual", "size": f"{width}x{height}",
                           "got": f"{got[0]}x{got[1]}"}
            self.page.run("document.documentElement.style.fontSize = '';")
        self.page.answer("Cancel")

    def test_the_form_fits_every_window_with_nothing_overlapping(self):
        sizes = [(320, 568), (390, 844), (844, 390), (480, 400), (500, 300), (640, 400),
                 (768, 1024), (1280, 800)]
        for case in self.each_state_font_and_size(sizes):
            with self.subTest(**case):
                self.assertEqual(self.faults(), [])
            if case["state"] == "Idle" and case["size"] == "1280x800":
                # The picture grows with a wide window, as the box does, and its image stands
                # in its middle rather than in a corner.
                width, height, fit = self.page.run(
                    "const p = document.getElementById('Picture1');"
                    "const r = p.getBoundingClientRect();"
                    "return [r.width, r.height, getComputedStyle(p).objectPosition];")
                self.assertGreater(width, 1000)
                self.assertGreater(height, 500)
                self.assertEqual(fit, "50% 50%")

    def test_an_accessibility_check_finds_no_fault_at_any_size_or_a_large_font(self):
        axe = (PAGE_DIR.parent / "npm" / "node_modules" / "axe-core" / "axe.min.js").read_text()
        self.page.run("const s = document.createElement('script'); s.textContent = arguments[0];"
                      "document.head.appendChild(s);", axe)
        for case in self.each_state_font_and_size([(390, 844), (844, 390), (768, 1024),
                                                   (1280, 800)]):
            with self.subTest(**case):
                self.assertEqual(self.page.run("""
                    const found = await axe.run(document, { resultTypes: ['violations'] });
                    return found.violations.map((v) => `${v.impact} ${v.id}: ` +
                        v.nodes.map((n) => n.target.join(' ')).join(', '));"""), [])

    def faults(self):
        """What stands off-screen, overlaps or scrolls the page, as the page stands now."""
        return self.page.run("""
            await new Promise((resolve) => requestAnimationFrame(() =>
                requestAnimationFrame(resolve)));
            const page = document.documentElement;
            const placed = (selector) => [...document.querySelectorAll(selector)]
                .filter((e) => e.getClientRects().length > 0)
                .map((e) => [e.id, e.getBoundingClientRect()]);
            const controls = placed('#Form1 > *');
            const faults = [];
            if (page.scrollWidth > innerWidth || page.scrollHeight > innerHeight)
                faults.push(`page ${page.scrollWidth}x${page.scrollHeight}`);
            for (const [id, r] of [...controls, ...placed('dialog[open]')])
                if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 ||
                    r.bottom > innerHeight + 0.5)
                    faults.push(`${id} off-screen`);
            for (const [id, r] of controls)
                for (const [other, o] of controls)
                    if (id < other && r.left < o.right - 0.5 && o.left < r.right - 0.5 &&
                        r.top < o.bottom - 0.5 && o.top < r.bottom - 0.5)
                        faults.push(`${id} overlaps ${other}`);
            return faults;""")


def load_tests(loader, tests, pattern):
    suite = unittest.TestSuite()
    for engine in ENGINES:
        for place in ("site", "file"):
            # The layout is the same wherever the page comes from.
            bases = (Cases, OfflineCase, unittest.TestCase) if place == "site" else (
                Cases, LayoutCase, unittest.TestCase)
            case = type(f"{engine.capitalize()}{place.capitalize()}", bases,
                        {"engine": engine, "place": place})
            suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
