#!/usr/bin/env python3
"""Writes resources/support.bin: the stand-in support program carried by the uploader.

The loader treats it as opaque bytes; it only has to be 16,454 bytes long and must not begin with
"A" (the uploader adds that start byte itself). Deterministic, so the file never changes by accident.
"""
import struct
import sys

SIZE = 16454
header = b"NQVS" + struct.pack("<HHI", 1, 0, SIZE) + b"support program for the NQV4 loader\0"
body = bytearray(header)
state = 0x2F6B4A1D
while len(body) < SIZE:
    state = (state * 1103515245 + 12345) & 0x7FFFFFFF
    body.append((state >> 16) & 0xFF)
out = sys.argv[1] if len(sys.argv) > 1 else "support.bin"
with open(out, "wb") as f:
    f.write(bytes(body[:SIZE]))
