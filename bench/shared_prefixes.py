#!/usr/bin/env python3
"""Prints the share of a sorted headword file's lines whose first 8 key
bytes, capitals folded as the order folds them, equal those of the line
before or after: the lines whose sort reaches key position 8.

    shared_prefixes.py SORTED
"""
import sys

# Latin capitals weigh as small letters, KOI8-R capitals (0xE0-0xFF) as
# theirs (0xC0-0xDF), "_" as 0x01; a position past the key weighs as NUL.
FOLD = bytes(c + 32 if 65 <= c <= 90 else c - 32 if c >= 0xE0
             else 1 if c == 95 else c for c in range(256))


def first_weights(line):
    key = line.replace(b"\r", b"")
    for end in (b"=", b"["):
        key = key.split(end, 1)[0]
    return key[:8].translate(FOLD).ljust(8, b"\0")


def main():
    with open(sys.argv[1], "rb") as f:
        keys = [first_weights(line) for line in f.read().split(b"\n")]
    shared = sum(1 for i, k in enumerate(keys)
                 if (i > 0 and keys[i - 1] == k)
                 or (i + 1 < len(keys) and keys[i + 1] == k))
    print(f"{shared / max(len(keys), 1):.2f}")


main()
