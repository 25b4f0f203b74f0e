"""Compares the map of real camera files with other tools' readings: the
segment offsets, markers and lengths with `exiv2 -pS`, the Exif thumbnail's
offset and length with `exiftool -ThumbnailOffset -ThumbnailLength -n`.

usage: check_peers.py MAP_JSON_LINES_WRITER FILE...
Exit 77 (skipped) when exiv2 or exiftool is missing.
"""
import json
import re
import shutil
import subprocess
import sys

LINE = re.compile(r"^\s*(\d+) \| 0xff([0-9a-f]{2}) \S+\s*\|?\s*(\d+)?")


def exiv2_segments(path):
    out = subprocess.run(["exiv2", "-pS", path], capture_output=True, text=True,
                         errors="replace").stdout
    segments = []
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            length = int(m.group(3)) if m.group(3) else None
            segments.append((int(m.group(1)), int(m.group(2), 16), length))
    return segments


def main():
    for tool in ("exiv2", "exiftool"):
        if shutil.which(tool) is None:
            print(f"SKIPPED: {tool} is not installed")
            return 77
    writer, files = sys.argv[1], sys.argv[2:]
    maps = [json.loads(line) for line in
            subprocess.run([writer, "--files", *files], capture_output=True, text=True,
                           check=True).stdout.splitlines()]
    peers = json.loads(subprocess.run(["exiftool", "-j", "-n", "-ThumbnailOffset",
                                       "-ThumbnailLength", *files], capture_output=True,
                                      text=True).stdout)
    failed = False
    compared = 0
    for path, m, peer in zip(files, maps, peers):
        theirs = exiv2_segments(path)
        ours = []
        if m["images"]:
            for s in m["images"][0]["segments"]:
                ours.append((s["offset"], s["marker"], s.get("length")))
                if s["marker"] == 0xDA:
                    break
        # exiv2 lists SOS without its length; our walk may stop earlier
        # (at a frame it does not read), so ours must start their list.
        ours_cmp = [(o, k, None if k == 0xDA else n) for o, k, n in ours]
        if not ours_cmp or ours_cmp != theirs[:len(ours_cmp)]:
            failed = True
            print(f"{path}: segments differ\n  ours:  {ours_cmp}\n  exiv2: {theirs}")
        compared += len(ours_cmp)
        thumb = m["thumbnail"]
        if "ThumbnailOffset" in peer:
            want = (peer["ThumbnailOffset"], peer["ThumbnailLength"])
            got = (thumb["offset"], thumb["length"]) if thumb else None
            if got != want:
                failed = True
                print(f"{path}: thumbnail {got}, exiftool {want}")
        elif thumb and thumb["kind"] == "exif":
            failed = True
            print(f"{path}: an Exif thumbnail that exiftool does not see: {thumb}")
    print(f"{len(files)} files, {compared} segments compared with exiv2 and exiftool")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
