#!/usr/bin/env python3
"""Checks that every link in the given Markdown files leads somewhere: a file of the tree, and,
with a '#', a heading of that file (as GitHub and the help window name a heading's anchor).
Web addresses are not fetched. Prints each broken link; exits 1 if there is any.

    check_links.py FILE.md...
"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*```")


def prose(path):
    """The file's lines outside fenced code, where nothing is a link."""
    inside = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if FENCE.match(line):
            inside = not inside
        elif not inside:
            yield line


def anchor(heading):
    """A heading's anchor: lower case, blanks as '-', no other punctuation."""
    heading = re.sub(r"[`*_]|\[([^\]]*)\]\([^)]*\)", r"\1", heading).lower()
    return "".join(c if c.isalnum() or c in "-_" else "-" if c == " " else ""
                   for c in heading)


def anchors(path):
    return {anchor(m.group(1)) for line in prose(path) if (m := HEADING.match(line))}


def broken(path):
    # A link may run over two lines of prose.
    text = re.sub(r"`[^`]*`", "", " ".join(prose(path)))  # code spans hold no links
    for target in LINK.findall(text):
        if re.match(r"^[a-z]+:", target):
            continue  # a web address, or mail
        file, _, fragment = target.partition("#")
        goal = (path.parent / file).resolve() if file else path.resolve()
        if not goal.exists():
            yield f"{path}: {target}: no such file"
        elif fragment and goal.suffix == ".md" and fragment not in anchors(goal):
            yield f"{path}: {target}: no such heading"


def main(files):
    faults = [fault for name in files for fault in broken(pathlib.Path(name))]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
