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

    def report_text(self):
        return self.js("return document.getElementById('report').textContent")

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


def check_views(page, program, folder, name):
    """The structure listing, quality and GPS of the selected file; the
    command line's listing."""
    check_facts(page, program, folder, name)
    structure = native(program, ["--structure", name], folder)
    check(page.js("return document.getElementById('structure').textContent") + "\n"
          == structure.decode("utf-8"), f"{name}: structure listing")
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
    native(program, ["--thumbnail", str(thumb), name], folder)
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
    """The quality and GPS sections against the command line's JSON."""
    run = subprocess.run([program, "--json", name], cwd=folder, capture_output=True)
    try:
        expected = json.loads(run.stdout)
    except ValueError:
        check(False, f"{name}: --json parses")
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
    check(not shown["hidden"], f"{name}: quality and GPS shown")
    rows = {}
    for i, image in enumerate(expected["images"]):
        for part in ("overall", "luminance", "chrominance"):
            if "quality" not in image:
                continue
            e = image["quality"].get(part)
            if e is None:
                rows[f"{i} {part}"] = {"none": "テーブルなし"}
                continue
            q = str(e["quality"]) + (f"–{e['quality_high']}" if "quality_high" in e else "")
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
            v = f"{v:.6f}°（{'南緯' if v < 0 else '北緯'}）"
        elif key == "longitude" and v is not None:
            v = f"{v:.6f}°（{'西経' if v < 0 else '東経'}）"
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


def wait_for_hex(page, expected, what):
    """Waits for the hex view to show `expected`; a failed check otherwise."""
    try:
        WebDriverWait(page.driver, 10, poll_frequency=0.02).until(
            lambda d: d.execute_script("return document.getElementById('hex').textContent")
            == expected)
    except TimeoutException:
        check(False, what)


def check_map(page, program, folder, name):
    """The JSON download, and the hex view of each segment of the first image."""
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
    items = page.driver.find_elements(By.CSS_SELECTOR, "#map-tree > li:first-child > ul > li > .node")
    segments = parsed["images"][0]["segments"] if parsed.get("images") else []
    check(len(items) == len(segments), f"{name}: a tree node per segment")
    for item, segment in list(zip(items, segments))[:12]:
        item.click()
        length = segment["length"] + 2 if "length" in segment else 2
        shown = data[segment["offset"]:segment["offset"] + min(length, 4096)]
        expected = hex_dump(shown, segment["offset"])
        wait_for_hex(page, expected,
                     f"{name}: hex view of {segment.get('name')} at {segment['offset']}")
    if segments:  # the keys: Home to the image, down to its first segment
        tree = page.driver.find_element(By.ID, "map-tree")
        tree.send_keys(Keys.HOME, Keys.ARROW_DOWN)
        first = segments[0]
        expected = hex_dump(data[first["offset"]:first["offset"] + first.get("length", 0) + 2],
                            first["offset"])
        wait_for_hex(page, expected, f"{name}: the tree's keys reach the first segment")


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

    page = Page(origin + "/", downloads)
    bench = {}
    try:
        page.open()
        # The sample, with downloads, at every chosen level setting.
        page.add_files([files / a.sample.name])
        check_file(page, program, files, a.sample.name, LEVEL_SETTINGS, True)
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

        # The report and the structure listing as tabs, by the keys.
        page.driver.find_element(By.ID, "tab-report").click()
        page.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
        check(page.js("return document.getElementById('report').hidden && "
                      "!document.getElementById('structure').hidden && "
                      "document.activeElement.id === 'tab-structure'"), "→ shows the structure listing")
        page.driver.switch_to.active_element.send_keys(Keys.ARROW_RIGHT)
        check(page.js("return !document.getElementById('report').hidden && "
                      "document.getElementById('structure').hidden"), "→ again: back to the report")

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
        Select(page.driver.find_element(By.ID, "language")).select_by_value("ja")
        check(page.driver.find_element(By.ID, "choose").text == "ファイルを選択…", "Japanese again")

        # A phone's width: nothing scrolls sideways.
        page.driver.set_window_size(390, 844)
        page.add_files([files / a.sample.name])
        page.set_levels((2, 2, 2))
        wide = page.js("return document.documentElement.scrollWidth > "
                       "document.documentElement.clientWidth")
        check(not wide, "phone width: no sideways scrolling")
        page.driver.set_window_size(1280, 900)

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
        for levels in [(2, 2, 2), (1, 1, 1)] * 3:
            page.set_levels(levels)
            again.append(float(status.get_attribute("data-analyse-ms")))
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
            huge.unlink()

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
