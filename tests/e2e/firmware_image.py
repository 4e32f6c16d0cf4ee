#!/usr/bin/env python3
"""Writes the firmware image the end-to-end tests flash: three pages (or
PAGES) of fixed pseudo-random bytes (no 0x15 but the one that starts the
product record) with the record of product 49, firmware 2.5, at offset 64.

    firmware_image.py FILE [PAGES]
"""
import random
import sys

pages = int(sys.argv[2]) if len(sys.argv) > 2 else 3
b = bytearray(random.Random(7).randbytes((pages - 1) * 512 + 100))
b = bytearray(0x16 if x == 0x15 else x for x in b)
b[64:75] = bytes([0x15, 0x08, 0x11, 0x47, 0, 0, 0, 0, 49, 2, 5])
with open(sys.argv[1], "wb") as out:
    out.write(b)
