#!/usr/bin/env python3
"""Writes data/fonts.cpp, the two built-in fonts, from Debian's console fonts.

Both fonts hold the 256 glyphs of code page 437 in the shapes of the PC's VGA
text-mode fonts. They are taken from the PSF fonts of the Debian package
console-data, in /usr/share/consolefonts:

  "PC 8x16": default8x16.psf.gz, the VGA 8x16 font, already in CP437 order.
  "PC 8x8":  no font there holds all of CP437 in the VGA's 8x8 shapes, so each
             glyph comes from the first of these that has it:
             iso01a-8x8.psf.gz  0x00-0x7F, the VGA 8x8 itself (its upper half
                                is ISO 8859-1 and is not used);
             lat1-08.psf.gz     the Latin-1 letters and signs, drawn to match;
             gr8x8.psf.gz       box drawing, blocks and the signs of 0xF0-0xFF
                                (code page 737, the same as CP437 there);
             cp865-8x8.psf.gz   the rest: Greek, maths, and a few signs.

A glyph is found by its Unicode character: through the font's Unicode table
(PSF1 or PSF2), or, for a font without one, through the code page it is
laid out in. Fonts of a DOS code page hold the CP437 symbols at 0x01-0x1F and
0x7F (smileys, suits, arrows, ...). Glyph 0 is always blank.

Run from the top of the repository (Python 3, standard library only):

    apt-get install -y console-data
    python3 tools/make_fonts.py [--fonts /usr/share/consolefonts] [--output data/fonts.cpp]
"""

import argparse
import gzip
import os
import struct
import sys
import unicodedata

# CP437 0x00-0x1F and 0x7F as drawn; 0x00 has no glyph.
CONTROL_SYMBOLS = "\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def code_page_char(code, codec):
    """The Unicode character at `code` in a DOS code page, symbols included."""
    if code < 0x20:
        return CONTROL_SYMBOLS[code]
    if code == 0x7F:
        return "⌂"
    return bytes([code]).decode(codec)


CP437 = [code_page_char(code, "cp437") for code in range(256)]


class PsfFont:
    """A PSF1 or PSF2 font of 8-pixel-wide glyphs, and the characters each draws."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".gz"):
            data = gzip.decompress(data)
        if data[:2] == b"\x36\x04":
            self._read_psf1(data)
        elif data[:4] == b"\x72\xb5\x4a\x86":
            self._read_psf2(data)
        else:
            sys.exit(f"{path}: not a PSF font")
        if self.width != 8:
            sys.exit(f"{path}: glyphs {self.width} pixels wide, 8 wanted")

    def _read_psf1(self, data):
        mode, self.height = data[2], data[3]
        count = 512 if mode & 0x01 else 256
        self.width = 8
        self.glyphs = [data[4 + i * self.height:4 + (i + 1) * self.height] for i in range(count)]
        self.table = None
        if mode & 0x06:
            # Per glyph: UCS-2 characters, then 0xFFFE before each sequence, 0xFFFF.
            self.table = []
            pos = 4 + count * self.height
            for _ in range(count):
                chars, in_sequence = [], False
                while True:
                    (value,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if value == 0xFFFF:
                        break
                    if value == 0xFFFE:
                        in_sequence = True
                    elif not in_sequence:
                        chars.append(chr(value))
                self.table.append(chars)

    def _read_psf2(self, data):
        (_, header_size, flags, count, glyph_size, self.height,
         self.width) = struct.unpack_from("<7I", data, 4)
        if glyph_size != self.height:
            sys.exit(f"{self.path}: {glyph_size} bytes a glyph, one a row wanted")
        self.glyphs = [data[header_size + i * glyph_size:header_size + (i + 1) * glyph_size]
                       for i in range(count)]
        self.table = None
        if flags & 0x01:
            # Per glyph: UTF-8 characters, then 0xFE before each sequence, 0xFF.
            self.table = []
            pos = header_size + count * glyph_size
            for _ in range(count):
                end = data.index(b"\xff", pos)
                singles = data[pos:end].split(b"\xfe")[0]
                self.table.append(list(singles.decode("utf-8")))
                pos = end + 1

    def by_char(self, codec=None):
        """Glyphs by the character they draw: the font's own table, or `codec`'s layout."""
        found = {}
        if codec is None:
            if self.table is None:
                sys.exit(f"{self.path}: no Unicode table, and no code page given")
            for index, chars in enumerate(self.table):
                for char in chars:
                    found.setdefault(char, self.glyphs[index])
        else:
            for code in range(min(256, len(self.glyphs))):
                found.setdefault(code_page_char(code, codec), self.glyphs[code])
        return found


def codes(*ranges):
    """A set of CP437 codes from inclusive (first, last) pairs or single codes."""
    result = set()
    for r in ranges:
        first, last = r if isinstance(r, tuple) else (r, r)
        result.update(range(first, last + 1))
    return result


ALL = codes((0x01, 0xFF))
LATIN1 = {code for code in codes((0x80, 0xEF)) if "\xa0" <= CP437[code] <= "\xff"}

# (file, layout: None for the font's Unicode table or a codec, CP437 codes it may give)
FONTS = [
    ("PC 8x16", "pc_8x16", 16, [
        ("default8x16.psf.gz", None, ALL),
    ]),
    ("PC 8x8", "pc_8x8", 8, [
        ("iso01a-8x8.psf.gz", "cp437", codes((0x01, 0x7F))),
        ("lat1-08.psf.gz", None, LATIN1),
        ("gr8x8.psf.gz", "cp737", codes((0xB0, 0xDF), (0xF0, 0xFF))),
        ("cp865-8x8.psf.gz", "cp865", ALL),
    ]),
]


def build(font_dir, height, sources):
    """The 256 glyphs, and for each source file the codes it gave."""
    loaded = []
    for name, codec, allowed in sources:
        font = PsfFont(os.path.join(font_dir, name))
        if font.height != height:
            sys.exit(f"{name}: {font.height} rows, {height} wanted")
        loaded.append((name, font.by_char(codec), allowed))
    glyphs = [bytes(height)]
    given = {name: [] for name, _, _ in sources}
    for code in range(1, 256):
        for name, found, allowed in loaded:
            if code in allowed and CP437[code] in found:
                glyphs.append(found[CP437[code]])
                given[name].append(code)
                break
        else:
            sys.exit(f"code 0x{code:02X} ({CP437[code]}) is in none of the fonts")
    return glyphs, given


def code_ranges(code_list):
    """'0x01-0x7F, 0x9B' for a sorted list of codes."""
    parts, start = [], None
    for i, code in enumerate(code_list):
        if start is None:
            start = code
        if i + 1 == len(code_list) or code_list[i + 1] != code + 1:
            parts.append(f"0x{start:02X}" if start == code else f"0x{start:02X}-0x{code:02X}")
            start = None
    return ", ".join(parts)


def glyph_title(code):
    if code == 0:
        return "// 0x00 blank"
    char = CP437[code]
    if 0x20 <= code < 0x7F:
        return f"// 0x{code:02X} '{char}'"
    name = unicodedata.name(char)
    if char == "\xa0":
        return f"// 0x{code:02X} U+{ord(char):04X} {name}"
    return f"// 0x{code:02X} '{char}' U+{ord(char):04X} {name}"


def wrap(text, prefix="// ", width=100):
    lines, line = [], ""
    for word in text.split(" "):
        if line and len(prefix) + len(line) + 1 + len(word) > width:
            lines.append(prefix + line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    lines.append(prefix + line)
    return lines


def write_cpp(path, fonts):
    out = [
        "// The two built-in fonts, \"PC 8x16\" and \"PC 8x8\": the 256 glyphs of code",
        "// page 437 in the shapes of the VGA text-mode fonts, one byte a row, bit 7 leftmost.",
        "// Generated by tools/make_fonts.py from the console fonts of Debian's console-data",
        "// package; do not edit. To regenerate: apt-get install -y console-data, then",
        "// python3 tools/make_fonts.py at the top of the repository.",
        "#include \"gui/bitmap.h\"",
        "",
        "namespace {",
    ]
    records = []
    for title, array, height, glyphs, given in fonts:
        out.append("")
        out.append(f"// {title}, from /usr/share/consolefonts:")
        for name, code_list in given.items():
            out += wrap(f"{name}: {code_ranges(code_list)}.", prefix="//   ")
        out.append(f"const uint8_t {array}[{256 * height}] = {{")
        for code, glyph in enumerate(glyphs):
            out.append("    " + glyph_title(code))
            for row in glyph:
                drawn = "".join("#" if row & (0x80 >> x) else "." for x in range(8))
                out.append(f"    0x{row:02X}, // {drawn}")
        out.append("};")
        records.append(f"    {{8, {height}, \"{title}\", {array}}},")
    out += ["", "} // namespace", "", "const gui_font fonts[2] = {"] + records + ["};", ""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts", default="/usr/share/consolefonts",
                        help="where the console fonts are (default: %(default)s)")
    parser.add_argument("--output", default="data/fonts.cpp",
                        help="the C++ file to write (default: %(default)s)")
    args = parser.parse_args()
    built = []
    for title, array, height, sources in FONTS:
        glyphs, given = build(args.fonts, height, sources)
        built.append((title, array, height, glyphs, given))
    write_cpp(args.output, built)
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()
