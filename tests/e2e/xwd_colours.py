#!/usr/bin/env python3
"""Counts the distinct colours in a rectangle of an XWD image (as xwd writes
it, from the X server itself), so that a test can tell a painted window from
one flat colour.
  xwd_colours.py FILE X Y WIDTH HEIGHT"""
import struct
import sys


def main():
    path, x, y, width, height = sys.argv[1], *map(int, sys.argv[2:6])
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, image_width, image_height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        sys.exit(f"xwd_colours.py: {bits_per_pixel} bits per pixel; only 24 and 32 are read")
    size = bits_per_pixel // 8
    pixels = header_size + 12 * ncolors
    order = "little" if byte_order == 0 else "big"
    seen = set()
    for row in range(max(y, 0), min(y + height, image_height)):
        start = pixels + row * bytes_per_line
        for column in range(max(x, 0), min(x + width, image_width)):
            offset = start + size * column
            seen.add(int.from_bytes(data[offset:offset + size], order) & 0xFFFFFF)
    print(len(seen))


main()
