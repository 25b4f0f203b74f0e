"""The GPS position and the UserComment text of camera files in the map
against `exiftool -n`; each file's quality estimate is listed beside
exiftool's JPEGQualityEstimate and jhead's "JPEG Quality" (other tools
estimate another way, so they are shown, not compared).

usage: check_gps_text.py WRITER FILE...
Exit 77 (skipped) when exiftool is missing; without jhead its column is
left out, saying so.
"""
import json
import re
import shutil
import subprocess
import sys

JHEAD_QUALITY = re.compile(r"^JPEG Quality\s*:\s*(\d+)", re.MULTILINE)


def jhead_quality(path):
    """jhead's estimate, or None where it prints none (or fails)."""
    out = subprocess.run(["jhead", path], capture_output=True, text=True,
                         errors="replace").stdout
    m = JHEAD_QUALITY.search(out)
    return int(m.group(1)) if m else None


def main():
    if shutil.which("exiftool") is None:
        print("SKIPPED: exiftool is not installed")
        return 77
    writer, files = sys.argv[1], sys.argv[2:]
    ours = [json.loads(line) for line in
            subprocess.run([writer, "--files"] + files, check=True, capture_output=True,
                           text=True).stdout.splitlines()]
    peers = json.loads(subprocess.run(
        ["exiftool", "-j", "-n", "-GPSLatitude", "-GPSLongitude", "-GPSAltitude",
         "-UserComment", "-JPEGQualityEstimate"] + files, check=True, capture_output=True,
        text=True).stdout)
    jhead = shutil.which("jhead") is not None
    if not jhead:
        print("jhead is not installed: its quality column is left out")
    failed = False
    compared = 0
    for doc, peer in zip(ours, peers):
        gps, comment, quality = {}, None, None
        for image in doc["images"][:1]:
            quality = image.get("quality", {}).get("overall")
            for seg in image["segments"]:
                exif = seg.get("exif")
                if not exif:
                    continue
                gps = exif.get("gps", gps)
                for ifd in exif["ifds"]:
                    for e in ifd["entries"]:
                        if e["tag"] == 37510 and "decoded_text" in e and comment is None:
                            comment = e["decoded_text"]["value"]
        for ours_key, peer_key in (("latitude", "GPSLatitude"), ("longitude", "GPSLongitude"),
                                   ("altitude", "GPSAltitude")):
            got, want = gps.get(ours_key), peer.get(peer_key)
            if want is None and got is None:
                continue
            compared += 1
            if want is None or got is None or abs(float(want) - got) > 1e-6:
                failed = True
                print(f"{doc['path']}: {ours_key} {got}, exiftool {want}")
        want = peer.get("UserComment")
        if want is not None or comment:
            compared += 1
            if str(want if want is not None else "").rstrip() != (comment or "").rstrip():
                failed = True
                print(f"{doc['path']}: UserComment {comment!r}, exiftool {want!r}")
        line = f"{doc['path']}: quality "
        line += (f"{quality['method']} {quality['quality']} (distance {quality['distance']:.4f})"
                 if quality else "-")
        line += f", exiftool {peer.get('JPEGQualityEstimate', '-')}"
        if jhead:
            theirs = jhead_quality(doc["path"])
            line += f", jhead {theirs if theirs is not None else '-'}"
        print(line)
    print(f"{len(files)} files, {compared} values compared with exiftool")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
