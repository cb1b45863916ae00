"""What the page's tests and benchmarks share: a folder served over http on this machine, and
the script that cancels work the moment its progress shows."""

import contextlib
import functools
import http.server
import threading


@contextlib.contextmanager
def served(folder):
    """The folder's address while the block runs, its server quiet."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(Quiet, directory=str(folder)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


# Shows the progress of the work at once, and presses its Cancel the moment it shows;
# `window.cancelled` tells that it did.
CANCEL_WHEN_PROGRESS_SHOWS = """
    window.sec2qlm.progressDelayMs = 0;
    window.cancelled = false;
    const progress = document.getElementById('progress');
    new MutationObserver((_, watcher) => {
        if (!progress.open) return;
        watcher.disconnect();
        document.getElementById('progress-cancel').click();
        window.cancelled = true;
    }).observe(progress, { attributes: true });"""
