#!/usr/bin/python3
"""Makes the page from its parts: the single file, sec2qlm.html, which opens from disk, and the
site (index.html with its manifest, service worker and icons) for a static host. Both carry
everything they need: the core, its worker, the form's description, the picture, the icon, and
the help, which is the user's manual's part on using the page (docs/manual.md).

usage: assemble.py NODE FORM_TOOL CORE_JS SCRIPTS_DIR SOURCE_DIR ART_DIR VERSION OUT_DIR
SCRIPTS_DIR holds the page's scripts and style made small: box.js (the editor), page.js,
worker.js and page.css.
"""

import base64
import json
import pathlib
import re
import shutil
import subprocess
import sys

node, form_tool, core_js, scripts, source, art, version, out = sys.argv[1:9]
scripts, source, art, out = (pathlib.Path(p) for p in (scripts, source, art, out))


def data_url(path, kind):
    return f"data:{kind};base64," + base64.b64encode(path.read_bytes()).decode("ascii")


def help_from_manual(manual):
    """The manual's opening paragraph on the page, and its part on using it, as HTML: the
    paragraphs, with code, bold and links' text as Markdown writes them."""
    text = manual.read_text()
    start = text.index("## In your browser")
    intro = text[start:].split("\n\n")[1]
    using = text.index("### Using the page")
    part = text[using:text.index("\n#", using + 1)].split("\n\n")[1:]

    def html(paragraph):
        escaped = (paragraph.strip().replace("&", "&amp;").replace("<", "&lt;")
                   .replace(">", "&gt;"))
        escaped = re.sub(r"`([^`]*)`", r"<code>\1</code>", escaped)
        escaped = re.sub(r"\*\*([^*]*)\*\*", r"<strong>\1</strong>", escaped)
        escaped = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", escaped)
        return f"<p>{escaped}</p>"

    return "\n".join(html(p) for p in [intro, *part] if p.strip())


def inline(text, what):
    # Nothing inlined may end the script or style element that holds it.
    if re.search(r"</(script|style)", text, re.IGNORECASE):
        sys.exit(f"assemble.py: {what} holds an end tag and cannot be inlined")
    return text


form = subprocess.run([node, form_tool], check=True, capture_output=True, text=True).stdout
description = json.loads(form)
patterns = description["openExtensions"].split("|")[1].split()
accept = ",".join(p[1:] for p in patterns)

parts = {
    "CAPTION": description["caption"],
    "ICON": data_url(art / "sec2qlm-48.png", "image/png"),
    "PICTURE": data_url(art / "picture1.png", "image/png"),
    "ACCEPT": accept,
    "STYLE": inline((scripts / "page.css").read_text(), "page.css"),
    "FORM": inline(form, "the form's description"),
    # The core runs in the worker, and beside the page's editor, which types over by its rule.
    "CORE": inline(pathlib.Path(core_js).read_text(), "the core"),
    "WORKER": inline((scripts / "worker.js").read_text(), "the worker"),
    "EDITOR": inline((scripts / "box.js").read_text(), "the editor"),
    "PAGE": inline((scripts / "page.js").read_text(), "page.js"),
    "HELP": help_from_manual(source.parent / "docs" / "manual.md"),
}


def page(site_head):
    text = (source / "page.html").read_text()
    for name, value in dict(parts, SITE_HEAD=site_head).items():
        text = text.replace(f"@{name}@", value)
    if re.search(r"@[A-Z_]+@", text):
        sys.exit("assemble.py: a part of the page was left unfilled")
    return text


out.mkdir(parents=True, exist_ok=True)
(out / "sec2qlm.html").write_text(page(""))
site = out / "site"
if site.exists():
    shutil.rmtree(site)
site.mkdir()
(site / "index.html").write_text(page('<link rel="manifest" href="manifest.webmanifest">'))
shutil.copy(source / "manifest.webmanifest", site)
(site / "service-worker.js").write_text(
    (source / "service-worker.js").read_text().replace("@VERSION@", version))
for size in (48, 128, 256):
    shutil.copy(art / f"sec2qlm-{size}.png", site)
