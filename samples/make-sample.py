#!/usr/bin/env python3
"""Makes samples/kalvoren-sample.jpg, the project's own sample image.

A 160 x 120 baseline JPEG (encoded by cjpeg from a picture drawn here) with
JFIF, a JFXX thumbnail, an Exif segment (IFD0, Exif IFD, IFD1 with a JPEG
thumbnail) and a comment. Needs cjpeg (Debian: libjpeg-turbo-progs).
Usage: make-sample.py [OUTPUT]
"""
import os
import struct
import subprocess
import sys


def ppm(width, height, pixel):
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows += bytes(pixel(x, y, width, height))
    return b"P6\n%d %d\n255\n" % (width, height) + bytes(rows)


def picture(x, y, w, h):
    # A sky gradient over a green hill with a red sun: easy to recognise.
    hill = h * 0.65 + 10 * ((x / w - 0.5) ** 2) * h
    if (x - w * 0.75) ** 2 + (y - h * 0.3) ** 2 < (h * 0.12) ** 2:
        return (230, 60, 40)
    if y > hill:
        return (40, 140 + (y * 60) // h, 50)
    return (80 + (y * 100) // h, 140 + (y * 80) // h, 250)


def cjpeg(width, height, quality):
    return subprocess.run(
        ["cjpeg", "-quality", str(quality), "-baseline", "-optimize"],
        input=ppm(width, height, picture), stdout=subprocess.PIPE, check=True).stdout


def segments(jpeg):
    """Splits a cjpeg stream after SOI into (marker, body) up to SOS, and the rest."""
    assert jpeg[:2] == b"\xff\xd8"
    pos, out = 2, []
    while True:
        marker = jpeg[pos + 1]
        if marker == 0xDA:
            return out, jpeg[pos:]
        length = struct.unpack(">H", jpeg[pos + 2:pos + 4])[0]
        out.append((marker, jpeg[pos + 4:pos + 2 + length]))
        pos += 2 + length


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


# --- Exif (big-endian TIFF) ---------------------------------------------------
SHORT, LONG, RATIONAL, SRATIONAL, ASCII, UNDEFINED = 3, 4, 5, 10, 2, 7


def ifd_bytes(entries, start, next_ifd):
    """Lays out one IFD at TIFF offset `start`; values that do not fit in four
    bytes follow the entry table."""
    table = struct.pack(">H", len(entries))
    extra = b""
    data_at = start + 2 + 12 * len(entries) + 4
    for tag, kind, value in sorted(entries, key=lambda e: e[0]):
        if kind == ASCII:
            raw, count = value.encode("ascii") + b"\0", len(value) + 1
        elif kind == UNDEFINED:
            raw, count = value, len(value)
        elif kind == SHORT:
            raw, count = struct.pack(">H", value), 1
        elif kind == LONG:
            raw, count = struct.pack(">I", value), 1
        else:
            raw = struct.pack(">ii" if kind == SRATIONAL else ">II", *value)
            count = 1
        if len(raw) <= 4:
            field = raw.ljust(4, b"\0")
        else:
            field = struct.pack(">I", data_at + len(extra))
            extra += raw + (b"\0" if len(raw) % 2 else b"")
        table += struct.pack(">HHI", tag, kind, count) + field
    return table + struct.pack(">I", next_ifd) + extra


def exif_segment(thumbnail):
    ifd0 = [
        (270, ASCII, "Kalvoren sample"), (271, ASCII, "Kalvoren"), (272, ASCII, "Sample Camera"),
        (274, SHORT, 1), (282, RATIONAL, (72, 1)), (283, RATIONAL, (72, 1)), (296, SHORT, 2),
        (305, ASCII, "make-sample.py"), (306, ASCII, "2026:12:20 10:00:00"), (531, SHORT, 2),
        (34665, LONG, 0),
    ]
    exif = [
        (33434, RATIONAL, (1, 125)), (33437, RATIONAL, (28, 10)), (34850, SHORT, 2),
        (34855, SHORT, 100), (36864, UNDEFINED, b"0220"), (36867, ASCII, "2026:12:20 10:00:00"),
        (36868, ASCII, "2026:12:20 10:00:00"), (37121, UNDEFINED, b"\1\2\3\0"),
        (37122, RATIONAL, (4, 1)), (37377, SRATIONAL, (7, 1)), (37378, RATIONAL, (3, 1)),
        (37380, SRATIONAL, (-1, 3)), (37383, SHORT, 5), (37385, SHORT, 0x19),
        (37386, RATIONAL, (58, 10)), (37510, UNDEFINED, b"ASCII\0\0\0Made for Kalvoren"),
        (40960, UNDEFINED, b"0100"), (40961, SHORT, 1), (40962, SHORT, 160), (40963, SHORT, 120),
    ]
    ifd1 = [(259, SHORT, 6), (282, RATIONAL, (72, 1)), (283, RATIONAL, (72, 1)),
            (296, SHORT, 2), (513, LONG, 0), (514, LONG, len(thumbnail))]

    # Offsets depend on sizes, so lay out twice: first to measure, then for real.
    def layout(exif_at, ifd1_at, thumb_at):
        e0 = [(t, k, exif_at if t == 34665 else v) for t, k, v in ifd0]
        e1 = [(t, k, thumb_at if t == 513 else v) for t, k, v in ifd1]
        b0 = ifd_bytes(e0, 8, ifd1_at)
        be = ifd_bytes(exif, exif_at, 0)
        b1 = ifd_bytes(e1, ifd1_at, 0)
        return b0, be, b1

    b0, be, b1 = layout(0, 0, 0)
    exif_at = 8 + len(b0)
    ifd1_at = exif_at + len(be)
    thumb_at = ifd1_at + len(b1)
    b0, be, b1 = layout(exif_at, ifd1_at, thumb_at)
    tiff = b"MM\0\x2a" + struct.pack(">I", 8) + b0 + be + b1 + thumbnail
    return segment(0xE1, b"Exif\0\0" + tiff)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "kalvoren-sample.jpg")
    main_jpeg = cjpeg(160, 120, 85)
    thumb = cjpeg(40, 30, 75)
    # Thumbnails carry no JFIF segment of their own.
    tsegs, trest = segments(thumb)
    thumbnail = b"\xff\xd8" + b"".join(segment(m, b) for m, b in tsegs if m != 0xE0) + trest

    segs, rest = segments(main_jpeg)
    jfif_body = bytearray([b for m, b in segs if m == 0xE0][0])
    jfif_body[7:12] = b"\x01" + struct.pack(">HH", 72, 72)  # 72 dots per inch
    jfif = segment(0xE0, bytes(jfif_body))
    tables = b"".join(segment(m, b) for m, b in segs if m != 0xE0)
    jfxx = segment(0xE0, b"JFXX\0" + b"\x10" + thumbnail)
    comment = segment(0xFE, b"Kalvoren sample image\r\nMade by make-sample.py")
    data = b"\xff\xd8" + jfif + jfxx + exif_segment(thumbnail) + comment + tables + rest
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
