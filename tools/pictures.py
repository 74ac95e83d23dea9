#!/usr/bin/python3
"""Boots the real image in QEMU, opens every application the launcher offers, one at
a time on the bare desktop, and writes each window as QEMU shows it to
<folder>/<name>.png, the name being the application's record without "app_". The
README's section between the two marker lines below then shows them all, in launcher
order, each under the title its window bears.

Usage: python3 -m tools.pictures docs README.md   (from the repository's root)"""

import struct
import sys
import zlib
from pathlib import Path

from harness import vostil
from harness.desktop import (bare_desktop, changed_area, close_window, open_app, opened_window,
                             registry, settled, window_title)
from tools.gallery import chunk

BEGIN, END = "<!-- pictures: make pictures writes this part -->", "<!-- end of pictures -->"


def write_png(path, screen, rect):
    x, y, width, height = rect
    rows = b"".join(b"\x00" + screen.data[((y + j) * screen.width + x) * 3:
                                           ((y + j) * screen.width + x + width) * 3]
                    for j in range(height))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9))
           + chunk(b"IEND", b""))
    path.write_bytes(png)


def update_readme(readme, folder, pictures):
    text = readme.read_text()
    start, end = text.index(BEGIN) + len(BEGIN), text.index(END)
    lines = [f'<img src="{path.relative_to(readme.parent)}" alt="{title}" title="{title}">'
             for title, path in pictures]
    readme.write_text(text[:start] + "\n" + "\n".join(lines) + "\n" + text[end:])


def main():
    folder, readme = Path(sys.argv[1]), Path(sys.argv[2])
    pictures = []
    folder.mkdir(parents=True, exist_ok=True)
    with vostil.Machine(iso=vostil.ISO) as machine:
        machine.wait_for_line(vostil.KERNEL_LOCATION)
        bare, pointer = bare_desktop(machine)
        for record in registry():
            open_app(machine, pointer, record)
            screen = settled(machine, opened_window(bare), f"the window of {record}")
            rect = changed_area(bare, screen)
            path = folder / f"{record.removeprefix('app_')}.png"
            write_png(path, screen, rect)
            title = window_title(screen, rect)
            assert title, f"the title of {record} does not read"
            pictures.append((title, path))
            print(f"{path}  {title}, {rect[2]}x{rect[3]}")
            close_window(machine, pointer, rect, bare)
    update_readme(readme, folder, pictures)


if __name__ == "__main__":
    main()
