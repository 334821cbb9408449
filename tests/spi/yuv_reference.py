#!/usr/bin/env python3
# The 8-bit RGB picture of the first frame of a Y4M file (4:4:4 or grey, 8 to 16 bits,
# the range its XCOLORRANGE names), computed here in double precision from the YCbCr
# matrix given, and written as a PPM:
#   yuv_reference.py IN.y4m KR KB OUT.ppm
# A reference for the plug-ins' YCbCr conversion that shares no code with them.
import struct
import sys

data = open(sys.argv[1], 'rb').read()
kr, kb = float(sys.argv[2]), float(sys.argv[3])
head, _, rest = data.partition(b'\n')
fields = head.split()
width = int(next(f[1:] for f in fields if f.startswith(b'W')))
height = int(next(f[1:] for f in fields if f.startswith(b'H')))
colour = next(f[1:] for f in fields if f.startswith(b'C')).decode()
limited = b'XCOLORRANGE=LIMITED' in fields
grey = colour.startswith('mono')
bits = int(''.join(c for c in colour.split('p')[-1] if c.isdigit()) or 8) if not grey else int(colour[4:] or 8)
if not grey and not colour.startswith('444'):
    sys.exit('only 4:4:4 and grey: ' + colour)
frame = rest[rest.index(b'\n') + 1:]
size = 2 if bits > 8 else 1
plane = width * height


def samples(index):
    raw = frame[index * plane * size:(index + 1) * plane * size]
    return struct.unpack('<%dH' % plane, raw) if size == 2 else raw


y = samples(0)
cb = None if grey else samples(1)
cr = None if grey else samples(2)
scale = 1 << (bits - 8)
top = (1 << bits) - 1
kg = 1.0 - kr - kb
out = bytearray()
for i in range(plane):
    if limited:
        luma = (y[i] - 16 * scale) / (219.0 * scale)
        u = 0.0 if grey else (cb[i] - 128 * scale) / (224.0 * scale)
        v = 0.0 if grey else (cr[i] - 128 * scale) / (224.0 * scale)
    else:
        luma = y[i] / top
        u = 0.0 if grey else (cb[i] - (1 << (bits - 1))) / top
        v = 0.0 if grey else (cr[i] - (1 << (bits - 1))) / top
    r = luma + 2 * (1 - kr) * v
    b = luma + 2 * (1 - kb) * u
    g = (luma - kr * r - kb * b) / kg
    for c in (r, g, b):
        out.append(int(min(max(c, 0.0), 1.0) * 255 + 0.5))
with open(sys.argv[4], 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (width, height) + bytes(out))
