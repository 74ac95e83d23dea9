"""Calendar opened from the launcher with QEMU's clock set to known dates: the month
grid and its heading checked against Python's own calendar, today's highlight, the
arrows across year ends and to both ends of the range, a pressed day, and the month
kept while the window is closed. Texts are read back from the screen through the 8x16
font."""

import calendar

import pytest

from harness import vostil
from harness.desktop import (AMBER, CYAN, FONT_8X16, GREY, Pointer, framed_at, open_app, settled,
                             start_desktop, text_at, title_bar)

CAL = (252, 149, 232, 278)  # centred in the desktop area {0, 0, 736, 576}
DARK = (87, 87, 87)         # palette index 8: a pressed button or day
PREV, NEXT = (0, 23, 34, 34), (198, 23, 34, 34)  # window-local, as are the rest
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()


def desktop_at(machines, clock):
    return start_desktop(machines, ["-rtc", f"base={clock},clock=vm"])


def heading(screen):
    """Eight cells centred in the heading: "Jun 2024"."""
    return text_at(screen, CAL[0] + 84, CAL[1] + 33, FONT_8X16, 8)


def heading_of(year, month):
    return f"{MONTHS[month - 1]} {year}"


def cell(screen, i):
    """Day cell i as (text, colour): black text centred on one fill, or "?"."""
    x, y = CAL[0] + 1 + 33 * (i % 7), CAL[1] + 80 + 33 * (i // 7)
    fill = screen.pixel(x, y)
    for length in range(3):
        x0, y0 = x + (32 - 8 * length) // 2, y + 9
        text = text_at(screen, x0, y0, FONT_8X16, length, fill)
        if "?" in text:
            continue
        outside = {screen.pixel(x + dx, y + dy) for dy in range(32) for dx in range(32)
                   if not (x0 <= x + dx < x0 + 8 * length and y0 <= y + dy < y0 + 16)}
        if outside == {fill}:
            return text, fill
    return "?", fill


def grid(screen):
    return [cell(screen, i) for i in range(42)]


def expected_grid(year, month, today):
    """Six weeks from the Sunday on or before the first; today amber."""
    monday_based, length = calendar.monthrange(year, month)
    first = (monday_based + 1) % 7
    cells = [("", GREY)] * 42
    for day in range(1, length + 1):
        cells[first + day - 1] = (str(day), AMBER if (year, month, day) == today else GREY)
    return cells


def open_calendar(machine, pointer):
    open_app(machine, pointer, "app_calendar")
    return settled(machine, lambda s: framed_at(s, CAL) and title_bar(s, CAL) == AMBER
                   and heading(s)[:3] in MONTHS, "Calendar, active")


def click(machine, pointer, rect, looks=None):
    """Clicks the middle of a window-local rectangle; with `looks`, waits for its
    corner to show the pressed and then the released colour."""
    pointer.move_to(CAL[0] + rect[0] + rect[2] // 2, CAL[1] + rect[1] + rect[3] // 2)
    corner = (CAL[0] + rect[0] + 2, CAL[1] + rect[1] + 2)
    for down, look in zip((True, False), looks or (None, None)):
        machine.mouse_button("left", down=down)
        if look:
            machine.wait_for_screen(lambda s: s.pixel(*corner) == look,
                                    f"{'pressed' if down else 'released'} at {rect}",
                                    vostil.INPUT_TIMEOUT)


def step(machine, pointer, year, month, steps):
    """Clicks an arrow `steps` times (back if negative) to reach the month, two clicks
    at a time: twelve bytes fit the PS/2 queue, and the heading shows when the guest
    took them."""
    arrow = NEXT if steps > 0 else PREV
    pointer.move_to(CAL[0] + arrow[0] + 17, CAL[1] + arrow[1] + 17)
    index = year * 12 + month - 1 - steps
    direction = 1 if steps > 0 else -1
    for done in range(0, abs(steps), 2):
        batch = min(2, abs(steps) - done)
        for _ in range(batch):
            machine.mouse_button("left")
        index += direction * batch
        shown = heading_of(index // 12, index % 12 + 1)
        machine.wait_for_screen(lambda s: heading(s) == shown, shown, vostil.INPUT_TIMEOUT)
    return settled(machine, lambda s: heading(s) == shown, shown)


def test_month_grid_today_and_year_ends(machines):
    machine = desktop_at(machines, "2024-12-31T12:00:00")
    pointer = Pointer(machine)
    today = (2024, 12, 31)
    screen = open_calendar(machine, pointer)
    assert text_at(screen, CAL[0] + 60, CAL[1] + 5, FONT_8X16, 11, AMBER) == "   Calendar"
    assert [text_at(screen, CAL[0] + 33 * k + 5, CAL[1] + 61, FONT_8X16, 3) for k in range(7)] \
        == ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"]
    assert heading(screen) == "Dec 2024"
    assert grid(screen) == expected_grid(2024, 12, today)
    assert ("31", AMBER) in grid(screen)

    # Across the year's end and back; the highlight only in the month of today.
    for year, month, steps in [(2025, 1, 1), (2024, 12, -1), (2023, 12, -12), (2024, 2, 2)]:
        screen = step(machine, pointer, year, month, steps)
        assert grid(screen) == expected_grid(year, month, today), heading_of(year, month)

    # A day pressed shows dark until released, and nothing else changes.
    ten = next(i for i, c in enumerate(grid(screen)) if c[0] == "10")
    rect = (1 + 33 * (ten % 7), 80 + 33 * (ten // 7), 32, 32)
    click(machine, pointer, rect, (DARK, GREY))
    pointer.move_to(CAL[0] - 40, CAL[1] + 100)  # off the grid, to read it
    screen = settled(machine, lambda s: heading(s) == "Feb 2024", "February again")
    assert grid(screen) == expected_grid(2024, 2, today)

    # Closed and reopened, it shows the month it was left on.
    pointer.click(CAL[0] + CAL[2] - 12, CAL[1] + 12)
    machine.wait_for_screen(lambda s: s.colors(CAL[0], CAL[1] + 40, 200, 200) == {CYAN},
                            "the desktop where Calendar was")
    screen = open_calendar(machine, pointer)
    assert heading(screen) == "Feb 2024"
    screen = step(machine, pointer, 2024, 12, 10)
    assert grid(screen) == expected_grid(2024, 12, today)


@pytest.mark.parametrize("clock, today, end, steps, beyond, back", [
    # The clock's last day, and December 2099, 360 months on.
    ("2069-12-31T12:00:00", (2069, 12, 31), (2099, 12), 360, NEXT, (2099, 11)),
    # The clock's first day, and January 1900, 840 months back.
    ("1970-01-01T12:00:00", (1970, 1, 1), (1900, 1), -840, PREV, (1900, 2)),
], ids=["last month", "first month"])
def test_the_arrows_stop_at_the_ends_of_the_range(machines, clock, today, end, steps, beyond,
                                                   back):
    machine = desktop_at(machines, clock)
    pointer = Pointer(machine)
    screen = open_calendar(machine, pointer)
    assert heading(screen) == heading_of(*today[:2])
    assert grid(screen) == expected_grid(*today[:2], today)

    screen = step(machine, pointer, *end, steps)
    assert grid(screen) == expected_grid(*end, today)
    # One more click: the arrow goes down and up, and the month stays.
    click(machine, pointer, beyond, (DARK, GREY))
    screen = settled(machine, lambda s: s.pixel(CAL[0] + beyond[0] + 2, CAL[1] + 26) == GREY,
                     "the arrow released")
    assert heading(screen) == heading_of(*end)
    assert grid(screen) == expected_grid(*end, today)
    # The other arrow still leads back into the range.
    screen = step(machine, pointer, *back, 1 if steps < 0 else -1)
    assert grid(screen) == expected_grid(*back, today)
