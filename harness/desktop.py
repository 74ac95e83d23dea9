"""What the desktop shows, for the tests and the tools: the palette as QEMU shows it,
texts read back from the screen through the built-in fonts, a pointer moved to absolute
places, and the look of a window."""

import re
import struct
import time

from harness import vostil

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


# --- The images, from their source ------------------------------------------------------

def images(*files):
    """The 1-bpp images authored as ASCII art in the named files of data/, by name: a
    list of rows of '#' (set) and '.' (clear)."""
    found = {}
    for file in files:
        source = (vostil.ROOT / "data" / file).read_text()
        for name, width, height, art in re.findall(
                r'auto (\w+)_pixels = gui_art_1bpp<(\d+), (\d+)>\(R"\((.*?)\)"\)', source, re.S):
            rows = [line.strip() for line in art.splitlines() if line.strip()]
            assert len(rows) == int(height) and {len(r) for r in rows} == {int(width)}, name
            found[name] = rows
    return found


def centred(rows, width, height, ink, background):
    """The pixels of a box of that size with the image centred in it as the system
    centres one (rounding towards the top left), row by row as RGB bytes."""
    x0, y0 = (width - len(rows[0])) // 2, (height - len(rows)) // 2
    out = []
    for y in range(height):
        line = []
        for x in range(width):
            inside = 0 <= y - y0 < len(rows) and 0 <= x - x0 < len(rows[0])
            line.append(ink if inside and rows[y - y0][x - x0] == "#" else background)
        out.append(bytes(c for pixel in line for c in pixel))
    return out


def region(screen, x, y, width, height):
    """The RGB bytes of a rectangle of the screen, row by row."""
    return [screen.data[((y + j) * screen.width + x) * 3:((y + j) * screen.width + x + width) * 3]
            for j in range(height)]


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


def desktop_shown(screen):
    """The 800x600 screen with the desktop, the launcher, the status bar and the
    pointer where it starts."""
    return (screen.width == 800 and screen.height == 600 and screen.pixel(300, 100) == CYAN
            and screen.pixel(745, 9) == GREY and screen.pixel(400, 590) == GREY
            and pointer_at(screen, 400, 300))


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


# --- A machine at the desktop ----------------------------------------------------------

def start_desktop(machines, extra_args=()):
    """Boots the image (with QEMU arguments such as the clock's) and waits for the
    launcher and the pointer in the middle of the screen."""
    machine = machines(iso=vostil.ISO, extra_args=extra_args)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    machine.wait_for_screen(lambda s: pointer_at(s, 400, 300) and s.pixel(745, 9) == GREY,
                            "the launcher and the pointer")
    return machine


def boot_to_desktop(machines, clock=None):
    """start_desktop with the real-time clock pinned to `clock` (a datetime) and running
    with the machine if one is given; returns the machine and a Pointer for it. A pinned
    clock seeds the generator the same way every time, but for the seconds that start-up
    takes."""
    extra = ["-rtc", f"base={clock.isoformat()},clock=vm"] if clock else []
    machine = start_desktop(machines, extra)
    return machine, Pointer(machine)


# --- The launcher ----------------------------------------------------------------------

PREV_PAGE, NEXT_PAGE = (752, 588), (784, 588)  # its "<" and ">" buttons
PARK = (768, 2)  # above the first icon: the pointer covers nothing of the desktop


def _image_words(name, count):
    """`count` 32-bit words of the image's initialised data from a symbol on."""
    elf = vostil.KERNEL_ELF
    data = elf.read_bytes()
    address = vostil.symbol(elf, name).addr
    phoff, = struct.unpack_from("<I", data, 28)
    phentsize, phnum = struct.unpack_from("<2H", data, 42)
    for i in range(phnum):
        kind, offset, vaddr, _, filesz = struct.unpack_from("<5I", data, phoff + i * phentsize)
        if kind == 1 and vaddr <= address < vaddr + filesz:
            return struct.unpack_from(f"<{count}I", data, offset + address - vaddr)
    raise AssertionError(f"{name} lies in no loaded segment")


def registry():
    """The records the launcher offers ("app_about", ...), in its order: the first
    gui_apps_count entries of gui_apps, named by the image's symbols."""
    count, = _image_words("gui_apps_count", 1)
    names = {s.addr: s.name for s in vostil.symbols(vostil.KERNEL_ELF).values()
             if s.name.startswith("app_")}
    return [names[address] for address in _image_words("gui_apps", count)]


def launcher_index(record):
    """The place of an application's record ("app_klondike", ...) in gui_apps, read
    from the image's data."""
    return registry().index(record)


def launcher_icons(screen):
    """The pixels of the launcher's icon column, to see a page change."""
    return b"".join(screen.data[(y * screen.width + 744) * 3:(y * screen.width + 792) * 3]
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
    """The colour of a window's title bar, left of its caption: the caption is centred
    and begins with three spaces, so this holds for any title in any width."""
    x, y, _, _ = window
    return screen.pixel(x + 4, y + 12)


def framed_at(screen, window):
    """A black outline all round the window's rectangle."""
    x, y, width, height = window
    return (screen.colors(x, y, width, 1) == {BLACK}
            and screen.colors(x, y + height - 1, width, 1) == {BLACK}
            and screen.colors(x, y, 1, height) == {BLACK}
            and screen.colors(x + width - 1, y, 1, height) == {BLACK})


DESKTOP = (0, 0, 736, 576)  # the desktop area, where windows live


def changed_area(before, after, area=DESKTOP):
    """The smallest rectangle holding every pixel of the area that differs between two
    screens, or None when none does. A window opened on a bare desktop is exactly
    that rectangle: its outline is black all round."""
    x0, y0, width, height = area
    rows = [y for y in range(y0, y0 + height)
            if before.data[(y * before.width + x0) * 3:(y * before.width + x0 + width) * 3]
            != after.data[(y * after.width + x0) * 3:(y * after.width + x0 + width) * 3]]
    if not rows:
        return None
    columns = [x for x in range(x0, x0 + width)
               if any(before.pixel(x, y) != after.pixel(x, y) for y in range(rows[0], rows[-1] + 1))]
    return columns[0], rows[0], columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1


def window_title(screen, window, background=AMBER):
    """The title a window's bar shows: the caption, three spaces and the title in the
    8x16 font, centred on the bar {0, 0, width - 23, 24}. None when it does not read."""
    x, y, width, _ = window
    bar = width - 23
    for length in range(bar // 8, 3, -1):
        left = x + (bar - 8 * length) // 2
        caption = text_at(screen, left, y + 5, FONT_8X16, length, background)
        if (caption.startswith("   ") and caption[3] != " " and not caption.endswith(" ")
                and "?" not in caption):
            return caption[3:]
    return None


def close_window(machine, pointer, window, bare):
    """Clicks a window's close button, takes the pointer off the desktop and waits for
    the bare desktop, as `bare` shows it, where the window was."""
    x, y, width, _ = window
    pointer.click(x + width - 12, y + 12)
    pointer.move_to(*PARK)
    machine.wait_for_screen(lambda s: changed_area(bare, s) is None, "the window closed")


def bare_desktop(machine):
    """Waits for the started desktop, takes the pointer off it and returns the bare
    screen with a Pointer for the test to go on with."""
    machine.wait_for_screen(lambda s: pointer_at(s, 400, 300) and s.pixel(745, 9) == GREY,
                            "the launcher and the pointer")
    pointer = Pointer(machine)
    pointer.move_to(*PARK)
    return settled(machine, lambda s: pointer_at(s, *PARK), "the bare desktop"), pointer


def opened_window(bare):
    """A predicate: one new framed window, active, on what was the bare desktop."""
    def check(screen):
        rect = changed_area(bare, screen)
        return rect is not None and framed_at(screen, rect) and title_bar(screen, rect) == AMBER
    return check
