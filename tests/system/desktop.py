"""What the desktop tests share: the palette as QEMU shows it, texts read back from
the screen through the built-in fonts, a pointer moved to absolute places, and the
look of a window."""

import re
import struct
import time

import vostil

CYAN = (0, 168, 168)    # palette index 3, the desktop
GREY = (168, 168, 168)  # 7
AMBER = (255, 207, 0)   # 14
RED = (168, 0, 0)       # 4
BLACK, WHITE = (0, 0, 0), (255, 255, 255)


# --- The fonts, from their source ------------------------------------------------------

def _font(name, height):
    source = (vostil.ROOT / "data" / "fonts.cpp").read_text()
    body = re.search(rf"{name}\[\d+\] = \{{(.*?)\n\}};", source, re.S).group(1)
    data = bytes(int(b, 16) for b in re.findall(r"^\s*(0x[0-9A-F]{2}),", body, re.M))
    assert len(data) == 256 * height
    return [data[code * height:(code + 1) * height] for code in range(256)]


FONT_8X16 = _font("pc_8x16", 16)
FONT_8X8 = _font("pc_8x8", 8)


def text_at(screen, x, y, font, length, background=GREY, ink=BLACK):
    """The text at (x, y) in one ink on one background, read glyph cell by glyph cell;
    '?' marks a cell that holds no printable character in those colours."""
    height = len(font[0])
    text = ""
    for i in range(length):
        rows = []
        for r in range(height):
            bits = 0
            for c in range(8):
                pixel = screen.pixel(x + 8 * i + c, y + r)
                if pixel not in (ink, background):
                    bits = None
                    break
                bits |= (pixel == ink) << (7 - c)
            if bits is None:
                rows = None
                break
            rows.append(bits)
        glyph = bytes(rows) if rows is not None else None
        text += next((chr(code) for code in range(0x20, 0x7F) if font[code] == glyph), "?")
    return text


def status_line(screen, ink=BLACK):
    """The status bar's text: 90 cells of the 8x16 font at (8, 580)."""
    return text_at(screen, 8, 580, FONT_8X16, 90, GREY, ink).rstrip()


# --- The pointer -----------------------------------------------------------------------

def pointer_at(screen, x, y):
    """The arrow's black rim and white fill with its tip at (x, y)."""
    return (screen.pixel(x, y) == BLACK and screen.pixel(x, y + 1) == BLACK
            and screen.pixel(x + 1, y + 2) == WHITE and screen.pixel(x + 3, y + 5) == WHITE
            and screen.pixel(x + 1, y + 9) == WHITE)


class Pointer:
    """Moves the pointer to absolute places; it starts in the middle of the screen."""

    def __init__(self, machine):
        self.machine, self.x, self.y = machine, 400, 300

    def move_to(self, x, y):
        # One PS/2 packet at a time, each taken before the next goes.
        while (self.x, self.y) != (x, y):
            dx = max(-127, min(127, x - self.x))
            dy = max(-127, min(127, y - self.y))
            self.machine.mouse_move(dx, dy)
            self.x, self.y = self.x + dx, self.y + dy
            self.machine.wait_for_screen(lambda s: pointer_at(s, self.x, self.y),
                                         f"the pointer at {self.x},{self.y}",
                                         vostil.INPUT_TIMEOUT)

    def click(self, x, y):
        self.move_to(x, y)
        self.machine.mouse_button("left")


def desktop_ready(screen):
    """The whole first picture: a screenshot may catch the display half way through its
    first copy, which goes from the top row down, over black; so the launcher's last row
    and the desktop area's upper half."""
    return screen.pixel(740, 599) == GREY and screen.colors(0, 0, 736, 290) == {CYAN}


def settled(machine, predicate, what, quiet=0.0):
    """Waits for the screen to show something on two screenshots in a row, and returns
    the second: a screenshot taken while the guest copies to the display may mix the old
    and the new picture. With `quiet`, the picture must also stay the same for that many
    seconds, for a guest that may still be moving things by itself (an automatic move)."""
    deadline = time.monotonic() + vostil.BOOT_TIMEOUT
    while True:
        first = machine.wait_for_screen(predicate, what)
        since = time.monotonic()
        while True:
            screen = machine.screen()
            if not predicate(screen) or (quiet and screen.data != first.data):
                break
            if time.monotonic() - since >= quiet:
                return screen
        if time.monotonic() >= deadline:
            machine.fail(f"the screen did not settle on {what}")


# --- The launcher ----------------------------------------------------------------------

PREV_PAGE, NEXT_PAGE = (752, 588), (784, 588)  # its "<" and ">" buttons


def launcher_index(record):
    """The place of an application's record ("app_klondike", ...) in gui_apps, read
    from the image's data."""
    elf = vostil.KERNEL_ELF
    data = elf.read_bytes()
    table = vostil.symbol(elf, "gui_apps").addr
    phoff, = struct.unpack_from("<I", data, 28)
    phentsize, phnum = struct.unpack_from("<2H", data, 42)
    for i in range(phnum):
        kind, offset, vaddr, _, filesz = struct.unpack_from("<5I", data, phoff + i * phentsize)
        if kind == 1 and vaddr <= table < vaddr + filesz:
            apps = struct.unpack_from("<32I", data, offset + table - vaddr)
            return apps.index(vostil.symbol(elf, record).addr)
    raise AssertionError("gui_apps lies in no loaded segment")


def launcher_icons(screen):
    """The pixels of the launcher's icon column, to see a page change."""
    return bytes(screen.data[(y * screen.width + 744) * 3:(y * screen.width + 792) * 3]
                 for y in range(8, 560))


def open_app(machine, pointer, record):
    """Clicks an application's launcher icon, first paging the launcher to it from the
    page it was last left on by this helper (page 0 at boot)."""
    index = launcher_index(record)
    page = getattr(machine, "launcher_page", 0)
    while page != index // 10:
        step = 1 if index // 10 > page else -1
        before = launcher_icons(machine.screen())
        pointer.click(*(NEXT_PAGE if step > 0 else PREV_PAGE))
        machine.wait_for_screen(lambda s: launcher_icons(s) != before,
                                f"launcher page {page + step}")
        page += step
    machine.launcher_page = page
    pointer.click(768, 8 + 56 * (index % 10) + 24)


# --- Windows ---------------------------------------------------------------------------

def title_bar(screen, window):
    """The colour of a window's title bar, right of its caption."""
    x, y, width, _ = window
    return screen.pixel(x + width - 40, y + 12)


def framed_at(screen, window):
    """A black outline all round the window's rectangle."""
    x, y, width, height = window
    return (screen.colors(x, y, width, 1) == {BLACK}
            and screen.colors(x, y + height - 1, width, 1) == {BLACK}
            and screen.colors(x, y, 1, height) == {BLACK}
            and screen.colors(x + width - 1, y, 1, height) == {BLACK})
