#!/usr/bin/env python3
"""Draws the icons of the hit list and of the e-mail and archive-document
pages as small GIF files (16 x 16 pixels, GIF89a, one transparent colour):

  mivu_vd.gif  / mivu_vdd.gif   view the document (enabled / disabled)
  mivu_va.gif  / mivu_vad.gif   view the notes
  mivu_aa.gif  / mivu_aad.gif   add a note
  mivu_att.gif                  an attachment or embedded document

Usage: gen_hiticons.py <output directory>

The image data is LZW-coded with a clear code before every fourth pixel, so
the code width never grows past its first width: a valid stream that every
decoder reads, without a dictionary in this script. The output is the same
on every run (the checked-in files of examples/www/html/images/ are this
script's output)."""

import os
import struct
import sys

# Palette: index 0 is transparent.
PALETTE = [
    (255, 255, 255),  # 0 transparent background
    (0, 0, 0),  # 1 outline
    (255, 255, 255),  # 2 paper
    (40, 80, 200),  # 3 text lines (blue)
    (250, 220, 60),  # 4 note yellow
    (30, 150, 60),  # 5 plus (green)
    (150, 150, 150),  # 6 grey
    (210, 210, 210),  # 7 light grey
]

# Pictures: one string per row; '.' background, 'o' outline, 'p' paper,
# 'l' line, 'y' note, '+' plus.
DOC = [
    "................",
    "..oooooooooo....",
    "..oppppppppoo...",
    "..opllllllpopo..",
    "..oppppppppoooo.",
    "..opllllllllppo.",
    "..oppppppppppo..",
    "..opllllllllpo..",
    "..oppppppppppo..",
    "..opllllllllpo..",
    "..oppppppppppo..",
    "..opllllllllpo..",
    "..oppppppppppo..",
    "..oooooooooooo..",
    "................",
    "................",
]
NOTE = [
    "................",
    ".oooooooooooo...",
    ".oyyyyyyyyyyo...",
    ".oyllllllllyo...",
    ".oyyyyyyyyyyo...",
    ".oyllllllllyo...",
    ".oyyyyyyyyyyo...",
    ".oyllllllyyyo...",
    ".oyyyyyyyyyyo...",
    ".oyllllyyyyoo...",
    ".oyyyyyyyyo.....",
    ".oooooooooo.....",
    "................",
    "................",
    "................",
    "................",
]
ADD = [row[:11] + tail for row, tail in zip(NOTE, [
    ".....", ".....", ".....", ".....", ".....", ".....", ".....", ".....",
    "..+..", "..+..", "+++++", "..+..", "..+..", ".....", ".....", ".....",
])]
CLIP = [
    "................",
    "......oooo......",
    ".....o....o.....",
    ".....o.oo.o.....",
    ".....o.o..o.....",
    ".....o.o..o.....",
    ".....o.o..o.....",
    ".....o.o..o.....",
    ".....o.o..o.....",
    ".....o.o..o.....",
    ".....o.o..o.....",
    ".....o....o.....",
    "......oooo......",
    "................",
    "................",
    "................",
]

COLOURS = {".": 0, "o": 1, "p": 2, "l": 3, "y": 4, "+": 5}
GREYS = {".": 0, "o": 6, "p": 2, "l": 7, "y": 7, "+": 6}


def lzw(pixels, min_code_size=3):
    """Codes of width min_code_size + 1, a clear code before every fourth
    pixel, then the end code; packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    codes = []
    for i, p in enumerate(pixels):
        if i % 4 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    out, acc, bits = bytearray(), 0, 0
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(picture, colours):
    h, w = len(picture), len(picture[0])
    pixels = [colours[ch] for row in picture for ch in row]
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", w, h, 0xF2, 0, 0)  # global table of 8 colours
    for r, g, b in PALETTE:
        data += bytes((r, g, b))
    data += bytes((0x21, 0xF9, 4, 0x01, 0, 0, 0, 0))  # transparent index 0
    data += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    data += bytes((3,))
    coded = lzw(pixels, 3)
    for i in range(0, len(coded), 255):
        block = coded[i:i + 255]
        data += bytes((len(block),)) + block
    data += b"\x00\x3B"
    return bytes(data)


ICONS = [
    ("mivu_vd.gif", DOC, COLOURS),
    ("mivu_vdd.gif", DOC, GREYS),
    ("mivu_va.gif", NOTE, COLOURS),
    ("mivu_vad.gif", NOTE, GREYS),
    ("mivu_aa.gif", ADD, COLOURS),
    ("mivu_aad.gif", ADD, GREYS),
    ("mivu_att.gif", CLIP, COLOURS),
]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 1
    os.makedirs(argv[1], exist_ok=True)
    for name, picture, colours in ICONS:
        assert len(picture) == 16 and all(len(r) == 16 for r in picture), name
        with open(os.path.join(argv[1], name), "wb") as f:
            f.write(gif(picture, colours))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
