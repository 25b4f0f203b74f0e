# Draws the program icon (a report page with a picture) at the installed sizes.
# Run in this folder: python3 make-icons.py
import zlib, struct, sys

def shapes(u, v):
    # u, v in [0,1); returns RGBA
    # page with folded corner
    x0, y0, x1, y1 = 0.16, 0.06, 0.84, 0.94
    fold = 0.2
    inside = x0 <= u <= x1 and y0 <= v <= y1 and not (u > x1 - fold and v < y0 + fold and (u - (x1 - fold)) > (v - y0))
    if not inside:
        return (0, 0, 0, 0)
    b = 0.035
    border = (u < x0 + b or u > x1 - b or v < y0 + b or v > y1 - b or
              (u > x1 - fold - b/2 and v < y0 + fold + b/2 and abs((u - (x1 - fold)) - (v - y0)) < b*1.2))
    if border:
        return (40, 60, 90, 255)
    # folded flap
    if u > x1 - fold and v < y0 + fold:
        return (200, 210, 225, 255)
    # photo block
    if 0.26 <= u <= 0.62 and 0.22 <= v <= 0.50:
        if v > 0.50 - (0.5 - abs(u - 0.44) * 1.6) * 0.3 - 0.02 and v > 0.36:
            return (60, 140, 70, 255)
        if (u - 0.34) ** 2 + (v - 0.30) ** 2 < 0.0025:
            return (240, 180, 40, 255)
        return (110, 170, 230, 255)
    # report lines
    for ly in (0.60, 0.70, 0.80):
        if ly <= v <= ly + 0.045 and 0.26 <= u <= (0.74 if ly != 0.80 else 0.58):
            return (60, 70, 90, 255)
    return (252, 252, 250, 255)

def render(n, ss=4):
    rows = []
    for y in range(n):
        row = bytearray([0])
        for x in range(n):
            acc = [0, 0, 0, 0]
            for sy in range(ss):
                for sx in range(ss):
                    r, g, b, a = shapes((x + (sx + .5) / ss) / n, (y + (sy + .5) / ss) / n)
                    acc[0] += r * a; acc[1] += g * a; acc[2] += b * a; acc[3] += a
            a = acc[3] / (ss * ss)
            if acc[3]:
                row += bytes([int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(a)])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    raw = b''.join(rows)
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))

for n in (32, 48, 64, 128):
    open(f'kalvoren-{n}.png', 'wb').write(render(n))
