#!/usr/bin/python3
"""Serves the built page on 127.0.0.1 only.

    web/serve.py SITE_DIR [PORT]    (PORT 0 or none: a free one)

Prints the page's address, then serves until interrupted. The response
headers come from the site's _headers file, the form static hosts read:
the page's content security policy and the workers' own. Another server
must send the same headers; this one also gives .wasm and the manifest
their types on every system.
"""
import functools
import http.server
import os
import sys
import urllib.parse


def read_headers(path):
    """[(pattern, [(name, value)])] from a _headers file: a path on a line of
    its own (a trailing * matches any rest), its headers indented below."""
    rules = []
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except FileNotFoundError:
        return rules
    for line in lines:
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        if not line[0].isspace():
            rules.append((line.strip(), []))
        elif rules and ":" in line:
            name, value = line.strip().split(":", 1)
            rules[-1][1].append((name.strip(), value.strip()))
    return rules


def headers_for(rules, path):
    path = urllib.parse.urlsplit(path).path
    out = []
    for pattern, headers in rules:
        if pattern.endswith("*") and path.startswith(pattern[:-1]) or pattern == path:
            out += headers
    return out


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".wasm": "application/wasm",
        ".js": "text/javascript",
        ".webmanifest": "application/manifest+json",
    }

    def end_headers(self):
        # The page is small; a reload after a rebuild should show the new one.
        self.send_header("Cache-Control", "no-cache")
        for name, value in headers_for(self.server.rules, self.path):
            self.send_header(name, value)
        super().end_headers()

    def log_request(self, code="-", size="-"):
        if self.server.requests is not None:
            self.server.requests.append((self.path, int(code) if str(code).isdigit() else 0))
        super().log_request(code, size)

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if getattr(self.server, "quiet", False):
            return
        super().log_message(format, *args)


def make_server(directory, port=0, quiet=False, record=False, headers=True):
    """record: keep (path, status) of every request in server.requests;
    headers=False sends none of the site's _headers (to show what they do)."""
    handler = functools.partial(Handler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    server.quiet = quiet
    server.requests = [] if record else None
    server.rules = read_headers(os.path.join(directory, "_headers")) if headers else []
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
