#!/usr/bin/env python3
"""Serves the built page from one folder on 127.0.0.1 (nothing else is served, and only to this
machine). Usage: serve.py FOLDER [PORT]; PORT 0 takes a free one. Prints the address."""

import functools
import http.server
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def end_headers(self):
        # Kept, but asked after each time: a rebuilt page is the one the next load gets.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        pass


def serve(folder, port=0):
    """A server of `folder` on 127.0.0.1, not yet started (serve_forever)."""
    handler = functools.partial(PageHandler, directory=folder)
    return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: serve.py FOLDER [PORT]")
    server = serve(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 8025)
    print(f"The page: http://127.0.0.1:{server.server_address[1]}/ (Ctrl-C ends)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
