"""The GPS position and the UserComment text of camera files in the map
against `exiftool -n`; each file's quality estimate is listed beside them
(other tools estimate another way, so it is shown, not compared).

usage: check_gps_text.py WRITER FILE...
Exit 77 (skipped) when exiftool is missing.
"""
import json
import shutil
import subprocess
import sys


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
         "-UserComment"] + files, check=True, capture_output=True, text=True).stdout)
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
        if quality:
            print(f"{doc['path']}: quality {quality['method']} {quality['quality']}"
                  f" (distance {quality['distance']:.4f})")
    print(f"{len(files)} files, {compared} values compared with exiftool")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
