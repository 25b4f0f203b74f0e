#!/usr/bin/python3
"""Serves the built page on 127.0.0.1 only.

    web/serve.py SITE_DIR [PORT]    (PORT 0 or none: a free one)

Prints the page's address, then serves until interrupted. Any static file
server does as well; this one also gives .wasm its type on every system.
"""
import functools
import http.server
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
    }

    def end_headers(self):
        # The page is small; a reload after a rebuild should show the new one.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_request(self, code="-", size="-"):
        if self.server.requests is not None:
            self.server.requests.append((self.path, int(code) if str(code).isdigit() else 0))
        super().log_request(code, size)

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if getattr(self.server, "quiet", False):
            return
        super().log_message(format, *args)


def make_server(directory, port=0, quiet=False, record=False):
    """record: keep (path, status) of every request in server.requests."""
    handler = functools.partial(Handler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.quiet = quiet
    server.requests = [] if record else None
    return server


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    server = make_server(sys.argv[1], int(sys.argv[2]) if len(sys.argv) == 3 else 0)
    print(f"Kalvoren: http://127.0.0.1:{server.server_address[1]}/ (Ctrl+C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
