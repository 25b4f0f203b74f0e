#!/usr/bin/python3
"""The web page in headless Chromium, checked against kalvoren-report.

    page_test.py --site DIR --report PROGRAM --sample FILE
                 [--corpus DIR] [--seeds DIR] [--screenshot PNG] [--big-mib N]
                 [--huge-mib N]

Serves DIR on 127.0.0.1, gives the page the sample, the JPEG files of the
corpus folder and the seed folder (copied to a temporary folder; a folder
that is absent is skipped, saying so), a truncated file and one with a
damaged GPS IFD and a comment that is neither UTF-8 nor CP932, chosen or
dropped, and checks what a person sees and saves: the report text at several
level settings equals the command line's UTF-8 output, the CP932 and UTF-8
downloads, the structure listing and the thumbnail download equal its bytes,
the quality and GPS sections show what its JSON holds, the seeds leave the
page working, nothing goes to the console as an error, and no request leaves
for anything but the page's own files. It also times a large file in the worker against the command line
(printed, not judged). Exit 0 when every check passed.
"""
import argparse
import io
import itertools
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zipfile
from pathlib import Path

import jsonschema
from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "web"))
import serve  # noqa: E402  (web/serve.py, the page's own server)

LEVEL_SETTINGS = [(1, 1, 1), (2, 2, 2), (0, 2, 1), (2, 0, 0), (1, 0, 2)]
SCHEMA = HERE.parent.parent / "schema" / "kalvoren-map.schema.json"
schema_validator = None  # made in main
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}", flush=True)
    return ok


class Page:
    def __init__(self, url, downloads):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,900", "--no-first-run", "--lang=ja"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses root otherwise
        options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_script_timeout(60)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(downloads)})
        self.downloads = downloads
        self.url = url
        self.console = []
        self.requests = []

    def open(self):
        self.driver.get(self.url)
        self.wait_state("empty")

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_state(self, *states, timeout=60):
        try:
            WebDriverWait(self.driver, timeout, poll_frequency=0.02).until(
                lambda d: d.execute_script("return document.body.dataset.state") in states)
        except TimeoutException:
            raise AssertionError(f"page did not reach {states}: "
                                 f"{self.js('return document.body.dataset.state')}")

    def add_files(self, paths):
        before = self.js("return document.querySelectorAll('#list li').length")
        self.driver.find_element(By.ID, "input").send_keys("\n".join(str(p) for p in paths))
        WebDriverWait(self.driver, 30).until(
            lambda d: d.execute_script("return document.querySelectorAll('#list li').length")
            == before + len(paths))
        self.wait_state("ready", "error")

    def drop_files(self, paths):
        """As a person drops files from a file manager: the File objects come
        from a file input of the test's own, the events go to the drop area."""
        before = self.js("return document.querySelectorAll('#list li').length")
        self.js("const i = document.createElement('input'); i.type = 'file'; i.multiple = true;"
                "i.id = 'test-files'; i.hidden = true; document.body.append(i);")
        self.driver.find_element(By.ID, "test-files").send_keys("\n".join(str(p) for p in paths))
        seen = self.js("""
            const input = document.getElementById('test-files');
            const transfer = new DataTransfer();
            for (const file of input.files) transfer.items.add(file);
            input.remove();
            const target = document.getElementById('drop');
            const fire = (type) => {
              const event = new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer});
              target.dispatchEvent(event);
              return event.defaultPrevented;
            };
            const entered = fire('dragenter');
            const over = fire('dragover');
            const highlighted = target.classList.contains('over');
            const dropped = fire('drop');
            return {entered, over, highlighted, dropped, after: target.classList.contains('over')};
            """)
        check(seen == {"entered": True, "over": True, "highlighted": True, "dropped": True,
                       "after": False}, f"drop: the page takes the drop {seen}")
        WebDriverWait(self.driver, 30).until(
            lambda d: d.execute_script("return document.querySelectorAll('#list li').length")
            == before + len(paths))
        self.wait_state("ready", "error")

    def select(self, index):
        self.driver.find_elements(By.CSS_SELECTOR, "#list li")[index].click()
        self.wait_state("ready", "error")

    def set_levels(self, levels):
        """By the keys 1 to 9, as the desktop program's Ctrl+1 to Ctrl+9."""
        body = self.driver.find_element(By.TAG_NAME, "body")
        for group, level in enumerate(levels):
            name = ("jpeg", "exif", "maker")[group]
            if self.js(f"return document.querySelector('input[name={name}]:checked').value") \
                    != str(level):
                body.send_keys(str(group * 3 + level + 1))
                self.wait_state("ready", "error")

    def view_text(self, name):
        """The whole text of the report or the structure listing: the page
        shown is in the DOM, the others are a click away."""
        shown = self.js("const v = state.views[arguments[0]];"
                        "return document.getElementById(arguments[0]).textContent === v.text", name)
        check(shown, f"the {name}'s page shown is the page's text")
        return self.driver.execute_async_script(
            "wholeText(arguments[0]).then(arguments[1], (e) => arguments[1]('failed: ' + e))", name)

    def report_text(self):
        return self.view_text("report")

    def download(self, button):
        return self.saved(lambda: self.driver.find_element(By.ID, button).click(), f"#{button}")

    def saved(self, action, what):
        """The name and bytes of the one file that action downloads."""
        for f in self.downloads.iterdir():
            f.unlink()
        action()
        deadline = time.time() + 20
        while time.time() < deadline:
            done = [f for f in self.downloads.iterdir() if not f.name.endswith(".crdownload")]
            if done:
                time.sleep(0.05)
                return done[0].name, done[0].read_bytes()
            time.sleep(0.02)
        raise AssertionError(f"no download from {what}")

    def collect_logs(self):
        self.console += self.driver.get_log("browser")
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                self.requests.append(message["params"]["request"]["url"])

    def quit(self):
        self.driver.quit()


def native(program, args, cwd):
    return subprocess.run([program, *args], cwd=cwd, capture_output=True).stdout


def level_args(levels):
    j, e, m = levels
    return ["--jpeg", str(j), "--exif", str(e), "--maker", str(m)]


def document_of(program, folder, name):
    """The command line's document of a file: its top-level nodes."""
    return json.loads(native(program, ["--document", name], folder))["nodes"]


def check_views(page, program, folder, name):
    """The structure listing, quality and GPS of the selected file; the
    command line's listing of its document."""
    check_facts(page, program, folder, name)
    structure = native(program, ["--document", "--structure", name], folder)
    check(page.view_text("structure") + "\n" == structure.decode("utf-8"), f"{name}: structure listing")
    return structure


def check_file(page, program, folder, name, settings, with_downloads):
    """The page's report of the selected file against the command line."""
    structure = check_views(page, program, folder, name)
    for levels in settings:
        page.set_levels(levels)
        expected = native(program, [*level_args(levels), name], folder).decode("utf-8")
        check(page.report_text() == expected, f"{name} {levels}: report text")
        if not with_downloads:
            continue
        got_name, got = page.download("save-cp932")
        check(got == native(program, [*level_args(levels), "--cp932", name], folder),
              f"{name} {levels}: CP932 download {got_name}")
    if not with_downloads:
        return
    levels = settings[-1]
    _, got = page.download("save-utf8")
    check(got == native(program, [*level_args(levels), name], folder), f"{name}: UTF-8 download")
    got_name, got = page.download("save-structure")
    check(got == structure, f"{name}: structure download {got_name}")
    check_map(page, program, folder, name)
    thumb = folder / "native-thumbnail.jpg"
    thumb.unlink(missing_ok=True)
    native(program, ["--document", "--thumbnail", str(thumb), name], folder)
    enabled = page.js("return !document.getElementById('save-thumbnail').disabled")
    if thumb.exists():
        check(enabled, f"{name}: thumbnail button enabled")
        if enabled:
            got_name, got = page.download("save-thumbnail")
            check(got == thumb.read_bytes(), f"{name}: thumbnail download")
            check(got_name == "_" + name, f"{name}: thumbnail named {got_name}")
            shown = page.js("const i = document.getElementById('thumbnail-image');"
                            "return i.complete && i.naturalWidth > 0")
            check(shown, f"{name}: thumbnail shown as an image")
        thumb.unlink()
    else:
        check(not enabled, f"{name}: no thumbnail, button disabled")


METHODS = {"exact": "完全一致", "nearest-scaling": "最も近い倍率"}
GPS_TAGS = {"latitude": (1, 2), "longitude": (3, 4), "altitude": (5, 6), "utc": (7, 29)}


def check_facts(page, program, folder, name):
    """The quality section against the command line's document, GPS against
    its map."""
    run = subprocess.run([program, "--json", name], cwd=folder, capture_output=True)
    try:
        expected = json.loads(run.stdout)
        images = [n for n in document_of(program, folder, name) if n["kind"] == "image"]
    except ValueError:
        check(False, f"{name}: --json and --document parse")
        return
    shown = page.js("""
        const text = (el) => el ? el.textContent : null;
        const rows = {};
        for (const tr of document.querySelectorAll('#quality [data-image] tr[data-part]')) {
          const cells = {};
          for (const td of tr.querySelectorAll('td')) cells[td.dataset.key || 'none'] = td.textContent;
          rows[tr.closest('[data-image]').dataset.image + ' ' + tr.dataset.part] = cells;
        }
        const gps = {};
        for (const dd of document.querySelectorAll('#gps dd[data-key]')) gps[dd.dataset.key] = dd.textContent;
        return {rows, quality: text(document.getElementById('quality-body')),
                gps, gpsText: text(document.getElementById('gps-body')),
                link: document.getElementById('gps-map')?.getAttribute('href') ?? null,
                hidden: document.getElementById('quality').hidden || document.getElementById('gps').hidden};
        """)
    outcome = page.js("return [document.body.dataset.outcome, document.getElementById('status').className]")
    if not images:
        check(shown["hidden"] and outcome == ["not-jpeg", "failed"],
              f"{name}: no JPEG data shown as a failure {outcome}")
        return
    check(not shown["hidden"] and outcome[0] != "not-jpeg", f"{name}: quality and GPS shown")
    rows = {}
    for i, image in enumerate(images if len(images) <= 64 else []):
        for part in ("overall", "luminance", "chrominance"):
            if "quality" not in image:
                continue
            e = image["quality"].get(part)
            if e is None:
                rows[f"{i} {part}"] = {"none": "テーブルなし"}
                continue
            high = e.get("quality_high", e["quality"])
            q = str(e["quality"]) + (f"–{high}" if high != e["quality"] else "")
            rows[f"{i} {part}"] = {"method": METHODS[e["method"]], "quality": q,
                                   "distance": f"{e['distance'] * 100:.2f} %",
                                   "equal_elements": str(e["equal_elements"])}
    check(shown["rows"] == rows, f"{name}: quality {shown['rows']} against {rows}")
    if not rows:
        check(shown["quality"] == "量子化テーブルがないため、画質は推定できません。",
              f"{name}: no quality estimate said so")
    gps = next((s["exif"]["gps"] for image in expected["images"] for s in image["segments"]
                if "gps" in s.get("exif", {})), None)
    if gps is None:
        check(shown["gpsText"] == "このファイルには GPS 情報がありません。" and shown["link"] is None,
              f"{name}: no GPS said so")
        return
    values = {}
    for key, tags in GPS_TAGS.items():
        problems = [p for p in gps["problems"] if p["tag"] in tags]
        v = gps.get(key)
        if key == "latitude" and v is not None:
            v = f"{abs(v):.6f}°（{'南緯' if v < 0 else '北緯'}）"
        elif key == "longitude" and v is not None:
            v = f"{abs(v):.6f}°（{'西経' if v < 0 else '東経'}）"
        elif key == "altitude" and v is not None:
            v = f"{v:.1f} m"
        reasons = [p["reason"] for p in problems]
        if v is None:
            ok = (shown["gps"].get(key, "").startswith("値なし（データが壊れています: ")
                  and all(r in shown["gps"][key] for r in reasons)) if problems \
                else shown["gps"].get(key) == "記録なし"
        else:
            ok = shown["gps"].get(key, "").startswith(v) and all(r in shown["gps"][key] for r in reasons)
        values[key] = ok
    check(all(values.values()), f"{name}: GPS {shown['gps']} against {gps}")
    if "latitude" in gps and "longitude" in gps:
        check(f"mlat={gps['latitude']:.6f}&mlon={gps['longitude']:.6f}" in (shown["link"] or ""),
              f"{name}: map link {shown['link']}")
    else:
        check(shown["link"] is None, f"{name}: no map link without a position")


def hex_dump(data, base):
    """The hex view's lines: offset, 16 bytes in two groups of 8, ASCII."""
    lines = []
    for i in range(0, len(data), 16):
        row = data[i:i + 16]
        hexes = [f"{b:02x}" for b in row]
        middle = (" ".join(hexes[:8]) + "  " + " ".join(hexes[8:])).ljust(48)
        ascii_ = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in row)
        lines.append(f"{base + i:08x}  {middle}  {ascii_}")
    return "\n".join(lines)


HEX_PAGE = 4096  # bytes a page of the hex view shows


def hex_marks(data, base, start, end):
    """The texts the hex view marks for bytes [start, end) of a page at base:
    per row, the bytes' hex digits and their ASCII column."""
    marks = []
    for row in range(base, min(base + HEX_PAGE, len(data)), 16):
        k, e = max(start, row) - row, min(end, row + 16, len(data)) - row
        if k >= e:
            continue
        middle = hex_dump(data[row:row + 16], row)[10:10 + 48]
        pos = lambda j: 3 * j + (1 if j >= 8 else 0)  # noqa: E731
        ascii_ = "".join(chr(b) if 0x20 <= b < 0x7F else "." for b in data[row + k:row + e])
        marks += [middle[pos(k):pos(e - 1) + 2], ascii_]
    return marks


def wait_for_hex(page, data, offset, length, what):
    """Waits for the hex view to show the page that holds offset, the node's
    bytes on it marked; a failed check otherwise."""
    base = offset // HEX_PAGE * HEX_PAGE
    expected = hex_dump(data[base:base + HEX_PAGE], base)
    marks = hex_marks(data, base, offset, offset + (length if length is not None else 1))
    try:
        WebDriverWait(page.driver, 10, poll_frequency=0.02).until(
            lambda d: d.execute_script(
                "const h = document.getElementById('hex');"
                "return [h.textContent, [...h.querySelectorAll('mark')].map((m) => m.textContent)]")
            == [expected, marks])
    except TimeoutException:
        check(False, what)


def tree_items(page, path):
    """The tree's items at a path of child indexes: their label and place."""
    return page.js("""
        let items = [...document.querySelectorAll('#map-tree > [role=treeitem]')];
        for (const i of arguments[0]) items = [...items[i].querySelectorAll(':scope > ul > [role=treeitem]')];
        return items.map((li) => li.dataset.node ?? null);
        """, path)


def check_map(page, program, folder, name):
    """The JSON download, the tree's nodes of the first image, and the hex
    view of each segment of it."""
    _, got = page.download("save-json")
    try:
        parsed = json.loads(got)
    except ValueError:
        check(False, f"{name}: JSON download parses")
        return
    run = subprocess.run([program, "--json", name], cwd=folder, capture_output=True)
    if run.returncode != 2:
        check(got == run.stdout, f"{name}: JSON download equals --json")
    else:
        errors = [e.message for e in schema_validator.iter_errors(parsed)]
        check(not errors, f"{name}: JSON download matches the schema {errors[:3]}")
    data = (folder / name).read_bytes()
    check(parsed.get("path") == name and parsed.get("size") == len(data), f"{name}: JSON path, size")
    top = document_of(program, folder, name)
    if not top:
        return
    # The first node (the first image where there is JPEG data) is open and
    # spans what the document says; a tree node per child, each child's
    # bytes marked in the hex view.
    first = top[0]
    shown = page.js("const n = state.tree.nodes.get('0'); return [n.open, n.info.offset, n.info.length]")
    check(shown == [bool(first.get("children")), first["offset"], first["length"]],
          f"{name}: the first node, {first['offset']} + {first['length']}: {shown}")
    children = first.get("children", [])
    items = page.driver.find_elements(By.CSS_SELECTOR, "#map-tree > li:first-child > ul > li > .node")
    check(len(items) == min(len(children), 200), f"{name}: a tree node per child {len(items)}")
    for item, child in list(zip(items, children))[:12]:
        item.click()
        wait_for_hex(page, data, child["offset"], child["length"],
                     f"{name}: hex view of the {child['kind']} at {child['offset']}")
    if len(data) > HEX_PAGE:  # the whole file: its last page, and a page by its offset
        last = (len(data) - 1) // HEX_PAGE * HEX_PAGE
        page.driver.find_element(By.CSS_SELECTOR, "#hex-pager [data-hex=last]").click()
        want = hex_dump(data[last:], last)
        try:
            WebDriverWait(page.driver, 10).until(lambda d: d.execute_script(
                "return document.getElementById('hex').textContent") == want)
        except TimeoutException:
            check(False, f"{name}: the hex view's last page")
        box = page.driver.find_element(By.ID, "hex-offset")
        box.clear()
        box.send_keys(hex(HEX_PAGE + 17), Keys.ENTER)
        want = hex_dump(data[HEX_PAGE:2 * HEX_PAGE], HEX_PAGE)
        try:
            WebDriverWait(page.driver, 10).until(lambda d: d.execute_script(
                "return document.getElementById('hex').textContent") == want)
        except TimeoutException:
            check(False, f"{name}: the hex view at an offset typed")
    # The keys: Home to the image, down to its first child.
    if children:
        tree = page.driver.find_element(By.ID, "map-tree")
        tree.send_keys(Keys.HOME, Keys.ARROW_DOWN)
        wait_for_hex(page, data, children[0]["offset"], children[0]["length"],
                     f"{name}: the tree's keys reach the first child")


def make_gps_fixture(sample, path):
    """The sample with its Exif and comment replaced: a GPS IFD whose latitude
    has a zero denominator and whose date is no date (west, below sea level
    otherwise), and a comment that is neither UTF-8 nor CP932."""
    data = sample.read_bytes()
    kept, at = [], 2
    while data[at + 1] != 0xDA:
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if data[at + 1] not in (0xE1, 0xFE):
            kept.append(data[at:at + 2 + length])
        at += 2 + length

    def rationals(*pairs):
        return b"".join(struct.pack(">II", n, d) for n, d in pairs)

    entries = [  # tag, type, count, value
        (0x0000, 1, 4, b"\x02\x02\x00\x00"),
        (0x0001, 2, 2, b"N\x00"),
        (0x0002, 5, 3, rationals((35, 1), (40, 0), (0, 1))),
        (0x0003, 2, 2, b"W\x00"),
        (0x0004, 5, 3, rationals((139, 1), (45, 1), (30, 1))),
        (0x0005, 1, 1, b"\x01"),
        (0x0006, 5, 1, rationals((125, 10))),
        (0x0007, 5, 3, rationals((10, 1), (20, 1), (30, 1))),
        (0x001D, 2, 11, b"20X4:05:06\x00"),
    ]
    gps_at = 8 + 2 + 12 + 4  # after the header and IFD0's one entry
    data_at = gps_at + 2 + 12 * len(entries) + 4
    ifd, extra = struct.pack(">H", len(entries)), b""
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            ifd += struct.pack(">HHI", tag, kind, count) + value.ljust(4, b"\x00")
        else:
            ifd += struct.pack(">HHII", tag, kind, count, data_at + len(extra))
            extra += value
    tiff = (b"MM\x00\x2a" + struct.pack(">IHHHII", 8, 1, 0x8825, 4, 1, gps_at) + bytes(4)
            + ifd + bytes(4) + extra)
    exif = b"Exif\x00\x00" + tiff
    comment = b"\x82\xb1\x82\xea SJIS \xff\xfe\x80 caf\xe9"
    path.write_bytes(b"\xff\xd8" + kept[0] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif
                     + b"\xff\xfe" + struct.pack(">H", len(comment) + 2) + comment
                     + b"".join(kept[1:]) + data[at:])


def make_big_jpeg(sample, path, mib):
    """The sample with a long entropy-coded scan: a camera-sized file."""
    data = sample.read_bytes()
    eoi = data.rfind(b"\xff\xd9")
    size = mib * 1024 * 1024
    scan = os.urandom(size).replace(b"\xff", b"\xff\x00")[:size]  # 0xFF stuffed, as coders do
    if scan.endswith(b"\xff"):
        scan = scan[:-1] + b"\x00"
    path.write_bytes(data[:eoi] + scan + data[eoi:])


def make_huge_jpeg(sample, path, mib):
    """The sample with a scan of zeros, written sparse: quick to make."""
    data = sample.read_bytes()
    eoi = data.rfind(b"\xff\xd9")
    with path.open("wb") as f:
        f.write(data[:eoi])
        f.seek(eoi + mib * 1024 * 1024)
        f.write(data[eoi:])


def best_native_ms(program, path, runs=5):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run([program, "--cp932", "-o", os.devnull, str(path)], check=True)
        times.append((time.perf_counter() - start) * 1000)
    return min(times)


def renderer_rss_mib(page, field="VmRSS"):
    """The resident memory of the browser's renderer processes (the page and
    its workers), from /proc; RssAnon leaves out the browser's own code,
    which every renderer maps and counts again."""
    children = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry.name))
        except OSError:
            continue
    todo, total = [page.driver.service.process.pid], 0
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            if b"--type=renderer" in Path(f"/proc/{pid}/cmdline").read_bytes():
                for line in Path(f"/proc/{pid}/status").read_text().splitlines():
                    if line.startswith(field + ":"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return round(total / 1024, 1)


WATCH = """
    window.kalvorenWatch = {long: [], lag: 0};
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) kalvorenWatch.long.push(e.duration);
    }).observe({type: 'longtask'});
    // How long an input would wait: a timer every 20 ms, and its lateness.
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      kalvorenWatch.lag = Math.max(kalvorenWatch.lag, now - last - 20);
      last = now;
    }, 20);
    """


# The module's memory for a hostile file: the file, its document (32 bytes a
# node), the report's pages kept up to twice the file (at least 32 MiB) and
# what the module starts with. A 16 MiB file's report is some 400 MiB, and
# the map of a file's millions of markers, as the page once held, took some
# 600 times the file.
HEAP_BOUND = {"1m": 64 << 20, "16m": 96 << 20}


def native_lines(program, args, cwd, start, count):
    """Lines [start, start + count) of the command line's output, read as it
    comes: a hostile file's report can be far larger than the file."""
    with subprocess.Popen([program, *args], cwd=cwd, stdout=subprocess.PIPE) as run:
        lines = list(itertools.islice(run.stdout, start, start + count))
        run.kill()
    return b"".join(lines).decode("utf-8")


def hostile_files():
    """Files of repeated FF D8 bytes, and one of a million empty comments
    (a first image of 262,144 segments)."""
    for label, size in (("64k", 64 << 10), ("1m", 1 << 20), ("16m", 16 << 20)):
        yield f"ffd8-{label}", label, b"\xff\xd8" * (size // 2)
    yield "com-1m", "com", b"\xff\xd8" + b"\xff\xfe\x00\x02" * ((1 << 18) - 1) + b"\xff\xd9"


def check_hostile(page, program, files, figures):
    """Hostile files: the page answers while they load and after, draws a
    bounded number of elements, its report is the command line's, and the
    module's memory stays within a bound of the file's size. Each in a page
    of its own, so that the renderer's memory is the file's."""
    for name, label, data in hostile_files():
        path = files / f"{name}.jpg"
        path.write_bytes(data)
        page.open()
        page.set_levels((1, 1, 1))
        page.js(WATCH)
        before = renderer_rss_mib(page)
        anon_before = renderer_rss_mib(page, "RssAnon")
        start = time.perf_counter()
        page.add_files([path])
        ready_s = time.perf_counter() - start
        rss = renderer_rss_mib(page)
        anon = renderer_rss_mib(page, "RssAnon")
        switch_ms = page.js("const t = performance.now();"
                            "const s = document.getElementById('language'); s.value = 'en';"
                            "s.dispatchEvent(new Event('change')); s.value = 'ja';"
                            "s.dispatchEvent(new Event('change')); return performance.now() - t")
        watch = page.js("return kalvorenWatch")
        elements = page.js("return document.getElementsByTagName('*').length")
        heap = page.js("return state.heap")
        figures[name] = {
            "ready_s": round(ready_s, 2), "longest_task_ms": round(max(watch["long"], default=0)),
            "timer_lag_ms": round(watch["lag"]), "two_language_switches_ms": round(switch_ms),
            "elements": elements, "renderer_rss_mib_before": before, "renderer_rss_mib": rss,
            "renderer_anon_mib_before": anon_before, "renderer_anon_mib": anon,
            "module_heap_mib": round(heap / (1 << 20), 1), "report_pages": page.js("return state.views.report.count"),
        }
        check(page.js("return document.body.dataset.state") == "ready",
              f"{name}: analysed: {page.js('return document.getElementById(`status`).textContent')}")
        # Bounded by what is drawn, not by the file: a generous bound.
        check(elements < 5000, f"{name}: {elements} elements in the page")
        top = page.js("return document.querySelectorAll('#map-tree > [role=treeitem]').length")
        check(top <= 202, f"{name}: {top} items at the tree's first level")
        if label in HEAP_BOUND:
            check(heap <= HEAP_BOUND[label], f"{name}: the module's memory {heap >> 20} MiB, at most "
                                             f"{HEAP_BOUND[label] >> 20} MiB")
        if label == "64k":
            expected = native(program, [path.name], files).decode("utf-8")
            got = page.report_text()
            if not check(got == expected, "ffd8 64k: report text"):
                print(len(got), len(expected), next((i for i in range(min(len(got), len(expected)))
                                                     if got[i] != expected[i]), None))
        if label == "16m":
            # A report too large to keep: its pages rendered again when asked
            # for, the last one and one in the middle, and searched through.
            lines = page.js("return state.result.lines")
            count = page.js("return state.views.report.count")
            for k in (count // 2, count - 1):
                shown = page.driver.execute_async_script(
                    "showPage('report', arguments[0]).then(() => arguments[1](state.views.report.text))", k)
                check(shown == native_lines(program, [path.name], files, k * lines, lines),
                      f"{name}: report page {k + 1} of {count}")
            box = page.driver.find_element(By.ID, "search")
            box.clear()
            box.send_keys("ファイル名")
            WebDriverWait(page.driver, 30).until(
                lambda d: d.execute_script("return state.search.query") == "ファイル名")
            found = page.js("return [state.search.matches, state.search.more]")
            check(found == [[[0, 6, 5]], False], f"{name}: search through the report {str(found)[:80]}")
            box.clear()
        if label == "com":
            # The image's children a page at a time: the next page.
            page.driver.find_element(By.CSS_SELECTOR, "#map-tree > li:first-child > ul > li.more").click()
            WebDriverWait(page.driver, 10).until(lambda d: d.execute_script(
                "return state.tree.nodes.get('0').from") == 200)
            check(page.js("return document.querySelector('#map-tree > li:first-child > ul > "
                          "[role=treeitem]:not(.more)').dataset.node") == "0.200", "com-1m: the tree's next page")
        path.unlink()
    print("hostile: " + json.dumps(figures))


def check_failures(page, program, files):
    """A non-JPEG and an empty file fail as failures; a file over the limit
    says the limit, and the worker is replaced after a large file."""
    (files / "not-a-jpeg.jpg").write_bytes(b"GIF89a" + bytes(100))
    (files / "empty.jpg").write_bytes(b"")
    for name in ("not-a-jpeg.jpg", "empty.jpg"):
        page.add_files([files / name])
        shown = page.js("return [document.body.dataset.state, document.body.dataset.outcome,"
                        "document.getElementById('status').className,"
                        "document.getElementById('status').textContent,"
                        "document.getElementById('quality').hidden, document.getElementById('gps').hidden,"
                        "document.getElementById('preview').hidden]")
        check(shown[:3] == ["error", "not-jpeg", "failed"] and "JPEG データがありません" in shown[3]
              and all(shown[4:]), f"{name}: shown as a failure {shown}")
    # Its map as the command line writes the line of a file it cannot read.
    _, got = page.download("save-json")
    check(got == native(program, ["--json", "empty.jpg"], files), f"empty file: JSON line {got!r}")
    over = files / "over-the-limit.jpg"
    with over.open("wb") as f:  # sparse: nothing is written or read
        f.truncate(3 << 30)
    page.add_files([over])
    status = page.js("return [document.body.dataset.state, document.getElementById('status').textContent]")
    limit = page.js("return state.limit")
    check(status[0] == "error" and f"{limit:,} バイトまで" in status[1] and "Aborted" not in status[1],
          f"a file of 3 GiB: the limit said {status}")
    over.unlink()


def check_file_url(page, site):
    """Opened from a folder, the page says how to open it instead."""
    page.driver.get((site / "index.html").resolve().as_uri())
    shown = page.js("return [document.getElementById('alert').hidden,"
                    "document.getElementById('alert').textContent,"
                    "document.getElementById('choose').disabled]")
    check(shown[0] is False and "http://127.0.0.1:8017/" in shown[1] and shown[2],
          f"file://: the page says how to open it {shown}")
    page.driver.get_log("browser")  # the file's own errors are not the page's
    page.driver.get_log("performance")


def check_policies(page, site, tmp):
    """The headers of the page and its workers, and a request that a worker
    makes to another origin: it never reaches that server (and does where
    the headers are not sent, which shows the request was made)."""
    server = serve.make_server(str(site), 0, quiet=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    rules = serve.read_headers(site / "_headers")
    for path in ("/", "/index.html", "/worker.js", "/offline.js"):
        with urllib.request.urlopen(base + path) as response:
            got = response.headers.get_all("Content-Security-Policy") or []
        want = [v for n, v in serve.headers_for(rules, path) if n == "Content-Security-Policy"]
        check(got == want and len(got) == 1, f"{path}: policy header {got}")
    server.shutdown()
    server.server_close()

    other = serve.make_server(str(tmp), 0, quiet=True, record=True)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    probe_site = tmp / "probe-site"
    shutil.copytree(site, probe_site)
    target = f"http://127.0.0.1:{other.server_address[1]}/probe"
    with (probe_site / "worker.js").open("a") as f:
        f.write(f"\nfetch({target!r}).then(() => self.postMessage({{type: 'probe', ok: true}}),"
                f" () => self.postMessage({{type: 'probe', ok: false}}));\n")
    seen = {}
    for headers in (True, False):
        probe = serve.make_server(str(probe_site), 0, quiet=True, headers=headers)
        threading.Thread(target=probe.serve_forever, daemon=True).start()
        other.requests.clear()
        page.driver.get(f"http://127.0.0.1:{probe.server_address[1]}/")
        time.sleep(1.5)
        seen[headers] = [p for p, _ in other.requests]
        probe.shutdown()
        probe.server_close()
    other.shutdown()
    other.server_close()
    page.driver.get_log("browser")  # the refused request is logged, as it should be
    page.driver.get_log("performance")
    check(seen[True] == [], f"the worker's request to another origin reached it: {seen[True]}")
    check(seen[False] == ["/probe"], f"without the headers the probe arrives (the test works): {seen[False]}")
    shutil.rmtree(probe_site)


def check_accessibility(page, axe, what):
    """axe-core on the page as it is: no serious or critical finding."""
    if axe is None:
        return
    page.js(axe.read_text())
    result = page.driver.execute_async_script(
        "axe.run(document, {resultTypes: ['violations']}).then((r) => arguments[0](r.violations))")
    bad = [(v["id"], v["impact"], [n["target"] for n in v["nodes"]][:3]) for v in result
           if v["impact"] in ("serious", "critical")]
    check(not bad, f"accessibility ({what}): {bad}")
    minor = [(v["id"], v["impact"]) for v in result if v["impact"] not in ("serious", "critical")]
    if minor:
        print(f"accessibility ({what}), minor: {minor}")


def accessible_names(page):
    """The names a screen reader gives the level radios and tree items."""
    tree = page.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    names = {}
    for node in tree:
        role = node.get("role", {}).get("value")
        if role in ("radio", "treeitem"):
            # Whitespace collapsed as a screen reader speaks it: Chromium keeps
            # a trailing space in some layouts (seen on a fresh machine).
            name = " ".join(str(node.get("name", {}).get("value", "")).split())
            names.setdefault(role, []).append(name)
    return names


def check_several(page, program, files, names):
    """Every listed file's map as one JSON Lines download, their thumbnails
    as one archive, and one file removed from the list."""
    page.driver.find_element(By.ID, "clear").click()
    page.add_files([files / n for n in names])
    _, got = page.saved(lambda: page.driver.find_element(By.ID, "save-all-json").click(), "all maps")
    expected = b"".join(native(program, ["--json", n], files) for n in names)
    check(got == expected, "all maps: the JSON Lines equal --json of each file")
    status = page.js("return document.getElementById('status').textContent")
    check(status.startswith(f"{(files / names[0]).stat().st_size:,} バイト"),
          f"after the batch the status is the file's again: {status}")
    _, got = page.saved(lambda: page.driver.find_element(By.ID, "save-all-thumbnails").click(),
                        "all thumbnails")
    archive = zipfile.ZipFile(io.BytesIO(got))
    check(archive.testzip() is None, "all thumbnails: the archive reads back")
    expected = {}
    for n in names:
        thumb = files / "native-thumbnail.jpg"
        thumb.unlink(missing_ok=True)
        native(program, ["--document", "--thumbnail", str(thumb), n], files)
        if thumb.exists():
            expected[f"_{n}"] = thumb.read_bytes()
    got = {i.filename: archive.read(i) for i in archive.infolist()}
    check(got == expected, f"all thumbnails: {sorted(got)} against {sorted(expected)}")
    page.select(1)
    listbox = page.driver.find_element(By.ID, "list")
    listbox.send_keys(Keys.DELETE)
    page.wait_state("ready", "error")
    left = page.js("return [...document.querySelectorAll('#list .name')].map((e) => e.textContent)")
    check(left == [names[0], *names[2:]], f"one file removed: {left}")
    check(page.js("return document.getElementById('report').dataset.file") == names[2],
          "the next file is chosen after a removal")


def check_search_copy(page, program, folder, name):
    page.add_files([folder / name])
    page.set_levels((2, 2, 2))
    expected = native(program, ["--detail", name], folder).decode("utf-8")
    box = page.driver.find_element(By.ID, "search")
    box.clear()
    box.send_keys("tag = ")
    count = expected.lower().count("tag = ")
    WebDriverWait(page.driver, 10).until(lambda d: d.execute_script("return state.search.query") == "tag = ")
    shown = page.js("return [state.search.matches.length, document.getElementById('search-count').textContent]")
    check(shown[0] == count and f"/ {count:,} 件" in shown[1], f"search: {shown} against {count}")
    box.send_keys(Keys.ENTER)
    check(page.js("return state.search.at") == (1 if count > 1 else 0), "search: Enter goes to the next")
    box.clear()
    page.driver.execute_cdp_cmd("Browser.grantPermissions", {
        "origin": page.url.rstrip("/"), "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    page.driver.find_element(By.ID, "copy").click()
    copied = page.driver.execute_async_script(
        "navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]('failed: ' + e))")
    check(copied == expected, "copy: the clipboard holds the report")


def check_links(page, program, folder, name):
    """The layout bar, the report's lines and the tree lead to each other."""
    page.add_files([folder / name])
    page.set_levels((2, 1, 1))  # the JPEG detail names each segment
    top = document_of(program, folder, name)
    segments = top[0]["children"]
    app1 = next(i for i, s in enumerate(segments) if s.get("marker") == 0xE1)
    size = (folder / name).stat().st_size
    # The middle of APP1 on the bar: its node chosen.
    s = segments[app1]
    middle = (s["offset"] + s["length"] // 2) / size
    page.js("const c = document.getElementById('layout-bar'); const b = c.getBoundingClientRect();"
            "c.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: b.left + b.width * arguments[0],"
            "clientY: b.top + b.height / 2}))", middle)
    WebDriverWait(page.driver, 10).until(lambda d: d.execute_script("return state.node?.id") == f"0.{app1}")
    check(page.js("return document.getElementById('layout-part').textContent").startswith("APP セグメント"),
          "layout: the part chosen is named")
    # A report line: "JPEG >>> DQT:" leads to the first DQT segment.
    dqt = next(i for i, s in enumerate(segments) if s.get("marker") == 0xDB)
    page.js("""
        const pre = document.getElementById('report');
        const text = pre.firstChild.data;
        const at = text.indexOf('JPEG >>> DQT:');
        const range = new Range(); range.setStart(pre.firstChild, at + 3); range.setEnd(pre.firstChild, at + 4);
        pre.scrollIntoView({block: 'start'});
        pre.scrollTop = 0;
        const r = range.getBoundingClientRect();
        pre.scrollTop += r.top - pre.getBoundingClientRect().top - 20;
        const b = range.getBoundingClientRect();
        pre.dispatchEvent(new MouseEvent('click', {bubbles: true, clientX: b.left + 1, clientY: b.top + b.height / 2}));
        """)
    WebDriverWait(page.driver, 10).until(lambda d: d.execute_script("return state.node?.id") == f"0.{dqt}")
    # The tree's APP1 node: its report line marked.
    page.driver.find_elements(By.CSS_SELECTOR, "#map-tree > li:first-child > ul > li > .node")[app1].click()
    WebDriverWait(page.driver, 10).until(lambda d: d.execute_script("return state.lineMark !== null"))
    marked = page.js("const m = state.lineMark; return state.views.report.text.slice(m.from, m.to)")
    check(marked == "JPEG >>> APP1:", f"the tree's APP1 marks its report line: {marked!r}")
    # The tree's labels are words of the interface, not the JSON's keys.
    labels = page.js("return [...document.querySelectorAll('#map-tree > [role=treeitem] > .node .label')]"
                     ".map((e) => e.textContent)")
    words = {"image": "画像", "trailer": "画像の後のデータ", "unaccounted": "どこにも属さないバイト"}
    expected = [words[n["kind"]] + (f" {sum(m['kind'] == 'image' for m in top[:i + 1])}"
                                    if n["kind"] == "image" else "") for i, n in enumerate(top)]
    check(labels == expected, f"the tree's first level: {labels} against {expected}")
    # The layout's figures: the bytes of every kind add up to the file.
    totals = page.js("return state.map.layout.totals")
    check(sum(totals) == size, f"layout: {sum(totals)} bytes of {size}")


def check_layout_gaps(page, sample, files):
    """Bytes that nothing accounts for and a trailer are told as such."""
    data = sample.read_bytes()
    eoi = data.rfind(b"\xff\xd9")
    path = files / "gap-and-trailer.jpg"
    # Stray bytes before the scan's end marker are inside the scan; bytes
    # between two segments are not.
    at = 2 + 2 + struct.unpack(">H", data[4:6])[0]
    path.write_bytes(data[:at] + b"junk" * 4 + data[at:eoi + 2] + b"TRAILER!" * 8)
    page.add_files([path])
    layout = page.js("const l = state.map.layout; return Object.fromEntries(l.kinds.map((k, i) => [k, l.totals[i]]))")
    check(layout["trailer"] == 64 and layout["unaccounted"] >= 16 and page.js("return state.map.layout.gaps") >= 1,
          f"layout of a file with a gap and a trailer: {layout}")
    legend = page.js("return document.getElementById('layout-legend').textContent")
    check("画像の後のデータ 64 バイト" in legend and "どこにも属さないバイト" in legend,
          f"layout legend: {legend}")
    path.unlink()


def check_cancel(page, files, sample):
    """A long read shows its progress and stops on Esc; the page goes on."""
    huge = files / "cancel-me.jpg"
    make_huge_jpeg(sample, huge, 900)
    page.driver.find_element(By.ID, "input").send_keys(str(huge))
    WebDriverWait(page.driver, 30, poll_frequency=0.01).until(
        lambda d: d.execute_script("return !document.getElementById('progress-box').hidden"))
    page.driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ESCAPE)
    page.wait_state("cancelled", timeout=10)
    check(page.js("return document.getElementById('status').textContent") == "中止しました。",
          "Esc cancels a long read")
    huge.unlink()
    page.add_files([sample])
    check(page.js("return document.body.dataset.state") == "ready", "after a cancel the next file is analysed")


def check_manifest(page):
    """The manifest and its icons as the browser sees them: installable."""
    manifest = page.driver.execute_cdp_cmd("Page.getAppManifest", {})
    check(not manifest.get("errors"), f"manifest errors: {manifest.get('errors')}")
    parsed = json.loads(manifest.get("data") or "{}")
    sizes = page.driver.execute_async_script("""
        const done = arguments[1];
        Promise.all(arguments[0].map((icon) => new Promise((ok) => {
          const i = new Image(); i.onload = () => ok(`${i.naturalWidth}x${i.naturalHeight}`);
          i.onerror = () => ok('failed'); i.src = icon.src;
        }))).then(done);
        """, parsed.get("icons", []), )
    check(sizes == [i["sizes"] for i in parsed.get("icons", [])] and "512x512" in sizes,
          f"manifest icons {sizes}")
    errors = page.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {}).get("installabilityErrors")
    check(not errors, f"installable: {errors}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--site", required=True, type=Path)
    ap.add_argument("--report", required=True, type=Path)
    ap.add_argument("--sample", required=True, type=Path)
    ap.add_argument("--corpus", type=Path)
    ap.add_argument("--seeds", type=Path)
    ap.add_argument("--screenshot", type=Path)
    ap.add_argument("--big-mib", type=int, default=20)
    ap.add_argument("--huge-mib", type=int, default=1200, help="0: no such file")
    ap.add_argument("--axe", type=Path, help="axe-core's axe.min.js (accessibility checks)")
    a = ap.parse_args()
    program = a.report.resolve()
    global schema_validator
    schema_validator = jsonschema.Draft202012Validator(json.loads(SCHEMA.read_text()))

    tmp = Path(tempfile.mkdtemp(prefix="kalvoren-web-"))
    files = tmp / "files"
    files.mkdir()
    downloads = tmp / "downloads"
    downloads.mkdir()
    shutil.copy(a.sample, files / a.sample.name)
    data = a.sample.read_bytes()
    truncated = files / "truncated.jpg"
    truncated.write_bytes(data[: len(data) * 3 // 5])
    named = files / "写真 café ①.jpg"  # a name with and without CP932 forms
    named.write_bytes(data)
    damaged_gps = files / "gps-damaged-comment-not-utf8.jpg"
    make_gps_fixture(a.sample, damaged_gps)
    corpus = []
    if a.corpus and a.corpus.is_dir():
        for f in sorted(a.corpus.iterdir()):
            if f.suffix.lower() in (".jpg", ".jpeg", ".jpe", ".jfif"):
                shutil.copy(f, files / f.name)
                corpus.append(f.name)
        print(f"corpus: {len(corpus)} files from {a.corpus}")
    else:
        print(f"corpus: skipped, no folder {a.corpus}")
    seeds = []
    if a.seeds and a.seeds.is_dir():
        (files / "seeds").mkdir()
        for f in sorted(a.seeds.iterdir()):
            shutil.copy(f, files / "seeds" / f.name)
            seeds.append(f.name)
        print(f"seeds: {len(seeds)} files from {a.seeds}")
    else:
        print(f"seeds: skipped, no folder {a.seeds}")

    server = serve.make_server(str(a.site), 0, quiet=True, record=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    origin = f"http://127.0.0.1:{server.server_address[1]}"
    own_files = {f"{origin}/{f.name}" for f in a.site.iterdir()} | {f"{origin}/"}

    axe = a.axe if a.axe and a.axe.is_file() else None
    print(f"accessibility: {'axe-core from ' + str(a.axe) if axe else 'skipped, no axe-core at ' + str(a.axe)}")
    page = Page(origin + "/", downloads)
    bench = {}
    figures = {}
    try:
        page.open()
        check_accessibility(page, axe, "empty page")
        # The sample, with downloads, at every chosen level setting.
        page.add_files([files / a.sample.name])
        check_file(page, program, files, a.sample.name, LEVEL_SETTINGS, True)
        check(page.js("return document.getElementById('preview').dataset.state") == "shown"
              and page.js("return document.getElementById('preview-image').naturalWidth") > 0,
              "the image itself shown")
        check_links(page, program, files, a.sample.name)
        check_accessibility(page, axe, "a file shown")
        names = accessible_names(page)
        check(names.get("radio", [])[:3] == ["非表示", "概要", "詳細"], f"radio names {names.get('radio')}")
        check(names.get("treeitem") and not any(c in n for n in names["treeitem"] for c in "▸▾"),
              f"tree item names {names.get('treeitem', [])[:3]}")
        check(page.js("return document.getElementById('report').lang") == "ja", "the report is marked Japanese")
        page.set_levels((1, 1, 1))
        body = page.driver.find_element(By.TAG_NAME, "body")
        _, got = page.saved(lambda: body.send_keys(Keys.CONTROL, "s"), "Ctrl+S")
        check(got == native(program, ["--cp932", a.sample.name], files), "Ctrl+S saves the CP932 report")
        if a.screenshot:  # tall enough for the map, an APP segment's bytes shown
            page.driver.set_window_size(1280, 1700)
            page.driver.find_elements(By.CSS_SELECTOR, "#map-tree > li > ul > li > .node")[3].click()
            page.js("window.scrollTo(0, 0)")
            time.sleep(0.3)
            page.driver.save_screenshot(str(a.screenshot))
            page.driver.set_window_size(1280, 900)
            print(f"screenshot: {a.screenshot}")

        check_search_copy(page, program, files, a.sample.name)
        check_layout_gaps(page, files / a.sample.name, files)
        check_failures(page, program, files)
        check_manifest(page)
        page.driver.find_element(By.ID, "clear").click()
        page.add_files([files / a.sample.name])

        # The corpus and a truncated file, each chosen in the list.
        names = [*corpus, truncated.name, named.name]
        page.add_files([files / n for n in names])
        for i, name in enumerate(names, start=1):
            page.select(i)
            check(page.js("return document.getElementById('report').dataset.file") == name,
                  f"{name}: selected")
            check_file(page, program, files, name, [(1, 1, 1), (2, 2, 2), (0, 1, 2)],
                       name in corpus[:3] or name == truncated.name)

        # Dropped on the page: listed, the first selected, each analysed.
        dropped = [damaged_gps.name, a.sample.name]
        first = len(page.driver.find_elements(By.CSS_SELECTOR, "#list li"))
        page.drop_files([files / n for n in dropped])
        for i, name in enumerate(dropped):
            if i:
                page.select(first + i)
            check(page.js("return document.getElementById('report').dataset.file") == name,
                  f"dropped {name}: selected")
            check_file(page, program, files, name, [(1, 1, 1), (2, 2, 2)], i == 0)

        check_several(page, program, files,
                      [a.sample.name, truncated.name, damaged_gps.name, *corpus[:2], "empty.jpg"])

        # The report and the structure listing as tabs, by the keys.
        page.driver.find_element(By.ID, "tab-report").click()
        page.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
        check(page.js("return document.getElementById('report-panel').hidden && "
                      "!document.getElementById('structure-panel').hidden && "
                      "document.activeElement.id === 'tab-structure'"), "→ shows the structure listing")
        page.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
        check(page.js("return !document.getElementById('report-panel').hidden && "
                      "document.getElementById('structure-panel').hidden"), "→ again: back to the report")

        # The seeds, walked through with the arrow key; each report as the
        # command line gives it, and the page still answering after them all.
        if seeds:
            first = len(page.driver.find_elements(By.CSS_SELECTOR, "#list li"))
            page.set_levels((2, 2, 2))
            page.add_files([files / "seeds" / n for n in seeds])
            listbox = page.driver.find_element(By.ID, "list")
            for i, name in enumerate(seeds):
                if i:
                    listbox.send_keys(Keys.ARROW_DOWN)
                    page.wait_state("ready", "error")
                expected = native(program, ["--detail", name], files / "seeds").decode("utf-8")
                check(page.report_text() == expected, f"seed {name}: report text")
                check_views(page, program, files / "seeds", name)
            page.select(0)
            check(page.js("return document.body.dataset.state") == "ready",
                  "page answers after the seeds")
            check(first + len(seeds) == len(page.driver.find_elements(By.CSS_SELECTOR, "#list li")),
                  "every seed listed")

        # Japanese by default; English chosen, kept over a reload.
        check(page.js("return document.documentElement.lang") == "ja", "Japanese by default")
        Select(page.driver.find_element(By.ID, "language")).select_by_value("en")
        check(page.driver.find_element(By.ID, "choose").text == "Choose files…", "English labels")
        check(page.driver.find_element(By.ID, "quality-heading").text == "Quality estimate"
              and page.driver.find_element(By.ID, "tab-structure").text == "Structure",
              "English labels of the quality and structure")
        page.collect_logs()
        page.open()
        check(page.js("return document.documentElement.lang") == "en", "English remembered")
        page.add_files([files / a.sample.name])
        check_accessibility(page, axe, "English")
        Select(page.driver.find_element(By.ID, "language")).select_by_value("ja")
        check(page.driver.find_element(By.ID, "choose").text == "ファイルを選択…", "Japanese again")

        # A phone's width: nothing scrolls sideways.
        page.driver.set_window_size(390, 844)
        page.add_files([files / a.sample.name])
        page.set_levels((2, 2, 2))
        wide = page.js("return document.documentElement.scrollWidth > "
                       "document.documentElement.clientWidth")
        check(not wide, "phone width: no sideways scrolling")
        page.js("window.scrollTo(0, 0)")
        page.add_files([files / a.sample.name])
        top = page.js("return document.getElementById('result').getBoundingClientRect().top")
        check(abs(top) < 50, f"phone width: the result brought into view ({top})")
        check_accessibility(page, axe, "phone width")
        page.js("window.scrollTo(0, 0)")
        page.driver.set_window_size(1280, 900)

        check_hostile(page, program, files, figures)
        check_cancel(page, files, files / a.sample.name)

        # A camera-sized file in the worker against the command line.
        big = files / f"big-{a.big_mib}mib.jpg"
        make_big_jpeg(a.sample, big, a.big_mib)
        page.set_levels((1, 1, 1))
        status = page.driver.find_element(By.ID, "status")
        reads, firsts, again = [], [], []
        for _ in range(3):  # a new entry in the list each time: read again
            page.add_files([big])
            reads.append(float(status.get_attribute("data-load-ms")))
            firsts.append(float(status.get_attribute("data-analyse-ms")))
        decodes = status.get_attribute("data-decodes")
        for levels in [(2, 2, 2), (1, 1, 1)] * 3:
            page.set_levels(levels)
            again.append(float(status.get_attribute("data-analyse-ms")))
        check(status.get_attribute("data-decodes") == decodes, "a level change decodes nothing again")
        check(page.report_text() == native(program, [big.name], files).decode("utf-8"),
              "large file: report text")
        bench = {
            "mib": a.big_mib,
            "worker_read_ms_best": round(min(reads), 1),
            "worker_analysis_ms_best": round(min(firsts), 1),
            "worker_level_change_ms_median": round(statistics.median(again), 1),
            "native_ms_best": round(best_native_ms(program, big), 1),
        }
        worker_total = bench["worker_read_ms_best"] + bench["worker_analysis_ms_best"]
        bench["ratio_with_read"] = round(worker_total / bench["native_ms_best"], 2)
        bench["ratio_analysis"] = round(bench["worker_analysis_ms_best"] / bench["native_ms_best"], 2)
        print("speed: " + json.dumps(bench))

        # More than half of the module's 2 GiB: the file is held once, not
        # copied for the analysis.
        if a.huge_mib:
            huge = files / f"huge-{a.huge_mib}mib.jpg"
            make_huge_jpeg(a.sample, huge, a.huge_mib)
            page.add_files([huge])
            check(page.report_text() == native(program, [huge.name], files).decode("utf-8"),
                  f"a file of {a.huge_mib} MiB: report text")
            held = renderer_rss_mib(page)
            huge.unlink()
            # Its memory is given back when the next file comes.
            page.add_files([files / a.sample.name])
            figures["memory_after_huge"] = {"renderer_rss_mib_huge": held,
                                            "renderer_rss_mib_next": renderer_rss_mib(page),
                                            "worker_heap_mib": page.js("return state.heap") >> 20}
            check(page.js("return state.heap") < 256 << 20, "the large file's memory given back")
            print("memory: " + json.dumps(figures["memory_after_huge"]))

        # Offline: with the server gone, the page opens from what its service
        # worker kept and still analyses.
        page.driver.execute_async_script(
            "navigator.serviceWorker.ready.then(() => arguments[0]())")
        page.collect_logs()
        server.shutdown()
        server.server_close()
        page.open()
        page.add_files([files / a.sample.name])
        check(page.report_text() == native(program, [a.sample.name], files).decode("utf-8"),
              "offline: the page opens and analyses with no server")
        page.collect_logs()
        check_policies(page, a.site, tmp)
        check_file_url(page, a.site)
    finally:
        page.quit()
        server.shutdown()
        server.server_close()

    errors = [e for e in page.console if e.get("level") == "SEVERE"]
    check(not errors, f"console errors: {errors}")
    foreign = [u for u in page.requests
               if not (u in own_files or u.startswith("blob:" + origin + "/"))]
    check(not foreign, f"requests beyond the page's own files: {foreign}")
    served = {f"{origin}{path}" for path, _ in server.requests}
    check(served <= own_files, f"server asked for other files: {sorted(served - own_files)}")
    check(all(code in (200, 304) for _, code in server.requests),
          f"failed requests: {[r for r in server.requests if r[1] not in (200, 304)]}")
    shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"web page: {len(failures)} checks failed")
        return 1
    print("web page: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
