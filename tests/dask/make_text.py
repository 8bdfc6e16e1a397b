#!/usr/bin/env python3
"""Writes a dictionary of about BYTES bytes to PATH for the Dask test:
keys of few stems, so that equal keys stand in many partitions, with TABs,
quotes, "NA", 0 bytes and CR LF among the lines; KOI8-R letters, or with
--utf8 UTF-8 Cyrillic, a byte-order mark first and a few invalid bytes.

    make_text.py BYTES PATH [--utf8]
"""
import random
import sys

size, path = int(sys.argv[1]), sys.argv[2]
utf8 = "--utf8" in sys.argv[3:]
random.seed(11)
if utf8:
    letters = ["а", "б", "в", "ё", "ж", "я", "Я", "a", "B", "_"]
    letters = [c.encode("utf-8") for c in letters] + [b"\xff"]
else:
    letters = [b"\xc1", b"\xc2", b"\xd7", b"\xa3", b"\xf1", b"a", b"B", b"_"]
pieces = [b"\t", b'"', b"NA", b" ", b"\0", b"'"]
body = bytes(random.choice(b"abcdefghij \t\"") for _ in range(1 << 16))
with open(path, "wb") as out:
    if utf8:
        out.write(b"\xef\xbb\xbf")
    written, lines = 0, []
    while written < size:
        key = b"".join(random.choice(letters) for _ in range(random.randint(0, 4)))
        if random.random() < 0.3:
            key += random.choice(pieces)
        at = random.randrange(len(body) - 300)
        line = key + random.choice([b"=", b"[", b"\t"]) + body[at:at + random.randint(60, 260)]
        line += b"\r\n" if random.random() < 0.1 else b"\n"
        lines.append(line)
        written += len(line)
        if len(lines) == 10000:
            out.write(b"".join(lines))
            lines = []
    out.write(b"".join(lines))
