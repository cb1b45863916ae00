"""A folder served over http on this machine, for the page's benchmarks."""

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
