"""About and Clock opened from the launcher: their windows, what they show, stacking,
closing, and a clock that tells QEMU's time. Texts are read back from the screen by
matching glyph cells against the built-in fonts."""

import re
import time
from datetime import datetime, timedelta

import pytest

from harness import vostil
from harness.desktop import (AMBER, BLACK, CYAN, FONT_8X8, FONT_8X16, GREY, Pointer, framed_at,
                             settled, start_desktop, text_at, title_bar)

ABOUT_ICON = (768, 32)  # the middle of launcher slot 0, {744, 8, 48, 48}
CLOCK_ICON = (768, 88)  # slot 1, {744, 64, 48, 48}
ABOUT = (259, 188, 217, 200)  # centred in the desktop area {0, 0, 736, 576}
CLOCK = (236, 243, 264, 89)

CLOCK_BASE = datetime(2024, 12, 31, 23, 7, 59)
RTC = ["-rtc", f"base={CLOCK_BASE.isoformat()},clock=vm"]
MEM_LINE = re.compile(r"^Mem: lower (\d+) KB, upper (\d+) KB$")


def colors_around_pointer(screen, rect, pointer):
    """The colours of a rectangle, leaving out the pointer's 11 x 15 pixels."""
    x0, y0, width, height = rect
    return {screen.pixel(x, y) for y in range(y0, y0 + height) for x in range(x0, x0 + width)
            if not (pointer.x <= x < pointer.x + 11 and pointer.y <= y < pointer.y + 15)}


# --- The windows -----------------------------------------------------------------------

def about_value(screen, row):
    """The value on an information row of About, grid column 11, in the 8x8 font."""
    return text_at(screen, ABOUT[0] + 89, ABOUT[1] + 76 + 16 * row, FONT_8X8, 14).rstrip()


def cpu_load(screen):
    """About's CPU figure in percent, or None when it does not read as one."""
    found = re.fullmatch(r"(\d{1,3})%", about_value(screen, 1))
    return int(found.group(1)) if found else None


# A 3 x 5 dot matrix per digit, rows top to bottom.
DIGITS = {
    "###" "#.#" "#.#" "#.#" "###": "0", ".#." "##." ".#." ".#." "###": "1",
    "###" "..#" "###" "#.." "###": "2", "###" "..#" "###" "..#" "###": "3",
    "#.#" "#.#" "###" "..#" "..#": "4", "###" "#.." "###" "..#" "###": "5",
    "###" "#.." "###" "#.#" "###": "6", "###" "..#" "..#" "..#" "..#": "7",
    "###" "#.#" "###" "#.#" "###": "8", "###" "#.#" "###" "..#" "###": "9",
}


def clock_cell(screen, col, row):
    """'#' for a black 8 x 8 cell of Clock's grid, '.' for a grey one."""
    x, y = CLOCK[0] + 2 + 9 * col, CLOCK[1] + 25 + 9 * row
    colors = screen.colors(x, y, 8, 8)
    return "#" if colors == {BLACK} else "." if colors == {GREY} else "?"


def clock_time(screen):
    """The time Clock shows as HH:MM:SS, or None when it does not read as one."""
    text = ""
    for col in (1, 5, None, 11, 15, None, 21, 25):
        if col is None:
            text += ":"
            continue
        dots = "".join(clock_cell(screen, col + i % 3, 1 + i // 3) for i in range(15))
        if dots not in DIGITS:
            return None
        text += DIGITS[dots]
    colons = [clock_cell(screen, c, r) for c in (9, 19) for r in (2, 4)]
    return text if colons == ["#"] * 4 else None


# --- The tests -------------------------------------------------------------------------

@pytest.fixture
def desktop(machines):
    """The image with its clock set, started up, the launcher on the screen."""
    started = time.monotonic()  # the guest's clock runs from QEMU's start
    machine = start_desktop(machines, RTC)
    machine.started = started
    return machine


def open_about(desktop, pointer):
    pointer.click(*ABOUT_ICON)
    return settled(desktop, lambda s: framed_at(s, ABOUT) and title_bar(s, ABOUT) == AMBER,
                   "About, active")


def test_about_shows_the_machine(desktop):
    screen = open_about(desktop, Pointer(desktop))
    assert text_at(screen, ABOUT[0] + 65, ABOUT[1] + 5, FONT_8X16, 8, AMBER) == "   About"
    assert text_at(screen, ABOUT[0] + 20, ABOUT[1] + 35, FONT_8X16, 22) == \
        "-=[ VOSTIL OS / 32 ]=-"
    assert screen.colors(ABOUT[0], ABOUT[1] + 60, ABOUT[2], 1) == {BLACK}
    assert screen.colors(ABOUT[0], ABOUT[1] + 163, ABOUT[2], 1) == {BLACK}
    assert text_at(screen, ABOUT[0] + 32, ABOUT[1] + 178, FONT_8X8, 22) == \
        "git: vostilos/vostil32"

    labels = [text_at(screen, ABOUT[0] + 17, ABOUT[1] + 76 + 16 * row, FONT_8X8, 8).rstrip()
              for row in range(5)]
    assert labels == ["Display:", "CPU:", "Mem:", "Used:", "Avail:"]
    # The memory figures follow from what the loader reported and where the image ends.
    mem = next(found for found in map(MEM_LINE.match, desktop.lines()) if found)
    lower, upper = int(mem.group(1)), int(mem.group(2))
    end = vostil.symbol(vostil.KERNEL_ELF, "krn_link_end").addr
    assert [about_value(screen, row) for row in (0, 2, 3, 4)] == [
        "800x600x256",
        f"{lower + upper} KB",
        f"{(end - vostil.LOAD_ADDRESS) // 1024} KB",
        f"{(upper * 1024 + vostil.LOAD_ADDRESS - end) // 1024} KB",
    ]

    # Idle, the load reads low once it covers only the time since About opened (the
    # first figure also covers the start of the window system); it is refreshed about
    # once a second.
    loads = []
    until = time.monotonic() + 2.5

    def watched_long_enough(screen):
        loads.append(cpu_load(screen))
        return time.monotonic() > until and loads[-1] is not None

    desktop.wait_for_screen(watched_long_enough, "2.5 s of CPU figures")
    assert loads[-1] <= 10, f"CPU figures, oldest first: {loads}"


def test_clock_over_about_then_both_closed(desktop):
    pointer = Pointer(desktop)
    open_about(desktop, pointer)
    pointer.click(*CLOCK_ICON)
    screen = desktop.wait_for_screen(
        lambda s: framed_at(s, CLOCK) and title_bar(s, CLOCK) == AMBER
        and title_bar(s, ABOUT) == GREY and clock_time(s) is not None,
        "Clock over About, About inactive")
    shown = clock_time(screen)
    assert text_at(desktop.screen(), CLOCK[0] + 88, CLOCK[1] + 5, FONT_8X16, 8, AMBER) == \
        "   Clock"

    # The time QEMU's clock gave, and it goes on.
    read = datetime.combine(CLOCK_BASE.date(), datetime.strptime(shown, "%H:%M:%S").time())
    latest = CLOCK_BASE + timedelta(seconds=time.monotonic() - desktop.started + 2)
    assert CLOCK_BASE <= read <= latest, f"Clock shows {shown}"
    desktop.wait_for_screen(lambda s: clock_time(s) not in (None, shown),
                            f"the clock past {shown}", 5)

    # Closing Clock uncovers About, active again, and the desktop around it.
    pointer.click(CLOCK[0] + CLOCK[2] - 12, CLOCK[1] + 12)
    screen = settled(desktop, lambda s: title_bar(s, ABOUT) == AMBER and framed_at(s, ABOUT),
                     "About on top again")
    assert colors_around_pointer(screen, (CLOCK[0], CLOCK[1], ABOUT[0] - CLOCK[0], CLOCK[3]),
                                 pointer) == {CYAN}
    right = ABOUT[0] + ABOUT[2]
    assert colors_around_pointer(screen, (right, CLOCK[1], CLOCK[0] + CLOCK[2] - right, CLOCK[3]),
                                 pointer) == {CYAN}
    assert about_value(screen, 0) == "800x600x256"  # a row Clock covered

    # Closing About leaves the bare desktop.
    pointer.click(ABOUT[0] + ABOUT[2] - 12, ABOUT[1] + 12)
    desktop.wait_for_screen(lambda s: colors_around_pointer(s, ABOUT, pointer) == {CYAN},
                            "the desktop where About was")
