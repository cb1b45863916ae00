#!/usr/bin/python3
"""What a screen reader finds in the Qt window, read over AT-SPI as Orca reads it.

Run inside its own D-Bus session; it starts an X server of its own on a free display:
    dbus-run-session -- screen_reader_tree.py WINDOW_PROGRAM LISTING
The window is started twice, Idle and with LISTING loaded, and its accessible tree is checked
each time: the frame is a frame with the title, every control a screen reader may land on has a
name, the help line is a link, nothing hidden is exposed, and once a listing is loaded the focus
is in the conversion box.
"""

import os
import subprocess
import sys
import time

import pyatspi

CAPTION = "Conversion to QLM File Format (Version 2)"


def nodes(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from nodes(child)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def application(pid, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:
                pass  # an application that went away while it was asked
        time.sleep(0.2)
    raise SystemExit(f"the window (process {pid}) never appeared on the accessibility bus")


def focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def tree_of(program, args, ready):
    """The window's nodes as (role, name, showing, focused), once `ready` holds for them."""
    window = subprocess.Popen([program, *args], env=dict(os.environ, QT_QPA_PLATFORM="xcb",
                                                          QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"))
    try:
        app = application(window.pid)
        # With no window manager on the display, the window is given the keyboard as one would.
        shown = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                str(window.pid)], check=True, timeout=20, capture_output=True,
                               text=True).stdout.split()
        subprocess.run(["xdotool", "windowfocus", "--sync", shown[0]], check=True, timeout=20)
        deadline = time.monotonic() + 20
        while True:
            found = [(n.getRoleName(), n.name, showing(n), focused(n)) for n in nodes(app)]
            if ready(found) or time.monotonic() > deadline:
                return found
            time.sleep(0.2)
    finally:
        window.terminate()
        window.wait(10)


def check(found, expected_title, box_showing):
    failures = []
    frames = [name for role, name, _, _ in found if role == "frame"]
    if frames != [expected_title]:
        failures.append(f"the top-level objects are {frames}, not one frame named {expected_title!r}")
    for role, name, shown, _ in found:
        if role in ("push button", "label", "image", "text", "link") and not name:
            failures.append(f"an unnamed {role} (showing: {shown})")
    # Screen readers pass over what does not show; the box that never shows is not there at all.
    if any(name == "Unused box" for _, name, _, _ in found):
        failures.append("the unused box is exposed")
    named = {(role, name) for role, name, shown, _ in found if shown}
    for control in [("push button", "Load UWP or SEC File"), ("push button", "Save As QLM File"),
                    ("push button", "Quit"), ("link", "Help: see README.md")]:
        if control not in named:
            failures.append(f"no {control[0]} named {control[1]!r} shows")
    box = ("text", "Conversion in the QLM layout")
    if (box in named) != box_showing:
        failures.append(f"the box {'does not show' if box_showing else 'shows'}")
    if box_showing == (("image", "No listing loaded") in named):
        failures.append("the picture shows with the box" if box_showing else "no named picture shows")
    if box_showing and (*box, True, True) not in found:
        failures.append("the focus is not in the box")
    return failures


def virtual_display():
    """Xvfb on a display that it picks itself, free by its own account (no lock-file guess)."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"], pass_fds=[write])
    os.close(write)
    with os.fdopen(read) as answer:
        display = answer.readline().strip()
    if not display:
        raise SystemExit("Xvfb did not start")
    os.environ["DISPLAY"] = f":{display}"
    return server


def main():
    program, listing = sys.argv[1:3]
    server = virtual_display()
    try:
        run(program, listing)
    finally:
        server.terminate()
        server.wait(10)


def run(program, listing):
    # The session bus starts the accessibility bus when the window or this script first asks.
    failures = []
    idle = tree_of(program, [], lambda found: any(r == "frame" for r, _, _, _ in found))
    failures += [f"Idle: {f}" for f in check(idle, CAPTION, box_showing=False)]
    title = f"{os.path.basename(listing)} – {CAPTION}"
    loaded = tree_of(program, [listing],
                     lambda found: ("frame", title, True, False) in found and
                     ("text", "Conversion in the QLM layout", True, True) in found)
    failures += [f"Loaded: {f}" for f in check(loaded, title, box_showing=True)]
    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("the window's accessible tree names every control, Idle and Loaded")


if __name__ == "__main__":
    main()
