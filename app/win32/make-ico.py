# Builds kalvoren.ico (icon 128 of the Windows program) from the PNG icons
# beside make-icons.py: 32-bit BMP entries at 16, 32, 48 and 64 pixels.
# Run in this folder: python3 make-ico.py
import struct, zlib

def read_png(path):
    # The icons are 8-bit RGBA, not interlaced, every row with filter 0.
    data = open(path, 'rb').read()
    pos, idat, size = 8, b'', None
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            size = struct.unpack('>II', body[:8])
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    w, h = size
    raw = zlib.decompress(idat)
    rows = [raw[y * (w * 4 + 1) + 1:(y + 1) * (w * 4 + 1)] for y in range(h)]
    assert all(raw[y * (w * 4 + 1)] == 0 for y in range(h))
    return w, [[tuple(r[x * 4:x * 4 + 4]) for x in range(w)] for r in rows]

def halve(pixels):
    n = len(pixels) // 2
    out = []
    for y in range(n):
        row = []
        for x in range(n):
            quad = [pixels[2 * y + dy][2 * x + dx] for dy in (0, 1) for dx in (0, 1)]
            a = sum(p[3] for p in quad)
            if a == 0:
                row.append((0, 0, 0, 0))
                continue
            row.append(tuple(sum(p[c] * p[3] for p in quad) // a for c in range(3)) + (a // 4,))
        out.append(row)
    return out

def bmp_entry(pixels):
    n = len(pixels)
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    stride = ((n + 31) // 32) * 4
    mask = b''
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + xor + mask

images = {}
for n in (32, 48, 64):
    images[n] = read_png(f'../icons/kalvoren-{n}.png')[1]
images[16] = halve(images[32])
sizes = sorted(images)
entries = [bmp_entry(images[n]) for n in sizes]
out = struct.pack('<HHH', 0, 1, len(entries))
offset = 6 + 16 * len(entries)
for n, e in zip(sizes, entries):
    out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(e), offset)
    offset += len(e)
out += b''.join(entries)
open('kalvoren.ico', 'wb').write(out)
