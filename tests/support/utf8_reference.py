#!/usr/bin/env python3
"""Reference outcomes of strict UTF-8 decoding, from Python's own decoder, for the UTF-8 tests.

Prints one line per input: the input in hexadecimal ("-" for empty), then "ok", or the error's
start and length (end - start), or "none" for the length when the input ends inside a sequence
("unexpected end of data"). The inputs: every truncation of every multi-byte form at its edges,
overlong forms, surrogates, values above U+10FFFF, each alone and between ASCII, and seeded
random byte strings and mostly-valid texts. Usage: utf8_reference.py [count] [seed]
"""
import random
import sys


def outcome(b):
    try:
        b.decode("utf-8")
        return "ok"
    except UnicodeDecodeError as e:
        if e.reason == "unexpected end of data":
            return f"{e.start} none"
        return f"{e.start} {e.end - e.start}"


def raw(c, n):
    """The bit layout of c in n bytes, valid or not."""
    if n == 1:
        return bytes([c & 0x7F])
    lead = {2: 0xC0, 3: 0xE0, 4: 0xF0}[n]
    out = [lead | (c >> (6 * (n - 1)))]
    for j in range(n - 2, -1, -1):
        out.append(0x80 | ((c >> (6 * j)) & 0x3F))
    return bytes(b & 0xFF for b in out)


def adversarial():
    edges = [0x80, 0x7FF, 0x800, 0xFFF, 0x1000, 0xCFFF, 0xD000, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF,
             0x10000, 0x3FFFF, 0x40000, 0xFFFFF, 0x100000, 0x10FFFF]
    forms = []
    for c in edges:
        forms.append(chr(c).encode("utf-8"))
    for c in (0xD800, 0xDB7F, 0xDBFF, 0xDC00, 0xDFFF):
        forms.append(raw(c, 3))  # surrogates
    for c in (0, 0x41, 0x7F):
        forms.append(raw(c, 2))  # overlong
    for c in (0, 0x7FF):
        forms.append(raw(c, 3))
    for c in (0, 0xFFFF):
        forms.append(raw(c, 4))
    for c in (0x110000, 0x13FFFF, 0x1FFFFF):
        forms.append(raw(c, 4))  # above U+10FFFF
    forms += [bytes([b]) for b in (0x80, 0xBF, 0xC0, 0xC1, 0xF5, 0xF8, 0xFC, 0xFE, 0xFF)]
    for f in forms:
        for cut in range(1, len(f) + 1):
            piece = f[:cut]
            yield piece
            yield b"ab" + piece
            yield piece + b"z"
            yield b"0123456789abcdef" + piece + b"x" * 17
            yield piece + f


def random_inputs(count, rng):
    for k in range(count):
        n = rng.randrange(0, 64)
        if k % 3 == 0:
            yield bytes(rng.randrange(256) for _ in range(n))
            continue
        out = bytearray()
        while len(out) < n:
            r = rng.random()
            if r < 0.6:
                out += bytes([rng.randrange(0x20, 0x7F)])
            elif r < 0.9:
                c = rng.randrange(0x80, 0x110000)
                if 0xD800 <= c <= 0xDFFF:
                    c ^= 0x800
                out += chr(c).encode("utf-8")
            else:
                out += bytes([rng.randrange(0x80, 0x100)])
        if k % 3 == 2 and out:
            del out[rng.randrange(len(out))]
        yield bytes(out)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    lines = []
    for b in list(adversarial()) + list(random_inputs(count, rng)):
        lines.append(f"{b.hex() or '-'} {outcome(b)}")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
