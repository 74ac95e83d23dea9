"""Colors used with the mouse: all 256 palette entries as swatches, the first sixteen
in the colours the system relies on, and a chosen swatch framed in black with its
index on the status line."""

from harness.desktop import (AMBER, BLACK, WHITE, bare_desktop, framed_at, open_app, opened_window,
                             settled, status_line)

COLORS = (215, 124, 305, 328)  # centred in the desktop area
# Palette indices 0 to 15 as the system expects them, 6 bits a component.
SYSTEM_6BIT = [(0, 0, 0), (0, 8, 16), (0, 42, 0), (0, 42, 42), (42, 0, 0), (28, 0, 28),
               (42, 21, 0), (42, 42, 42), (21, 21, 21), (12, 25, 42), (21, 63, 21),
               (21, 63, 63), (63, 21, 21), (63, 0, 63), (63, 51, 0), (63, 63, 63)]


def eight_bits(value):
    """A 6-bit DAC value as QEMU's display shows it: shifted up, the low bit repeated."""
    return value << 2 | (value & 1) * 3


SYSTEM = [tuple(map(eight_bits, rgb)) for rgb in SYSTEM_6BIT]


def swatch(i):
    """A swatch's 18 x 18 cell on the screen: 16 to a row, one-pixel gaps, from (1, 24)."""
    return COLORS[0] + 1 + 19 * (i % 16), COLORS[1] + 24 + 19 * (i // 16), 18, 18


def middle(i):
    x, y, _, _ = swatch(i)
    return x + 9, y + 9


def colour_of(screen, i):
    """Up and left of the middle, where the pointer's arrow never is after a click."""
    x, y, _, _ = swatch(i)
    return screen.pixel(x + 4, y + 4)


def framed(screen, i):
    """A black frame one pixel wide inside the cell, the colour within."""
    x, y, w, h = swatch(i)
    inside = screen.colors(x + 1, y + 1, w - 2, h - 2)
    return framed_at(screen, (x, y, w, h)) and len(inside) == 1


def plain(screen, i):
    x, y, w, h = swatch(i)
    return len(screen.colors(x, y, w, h)) == 1


def test_every_entry_and_the_chosen_one(booted):
    bare, pointer = bare_desktop(booted)
    open_app(booted, pointer, "app_colors")
    screen = settled(booted, lambda s: opened_window(bare)(s) and status_line(s) == "Hex:00 Dec:0",
                     "the Colors window with swatch 0 chosen")
    assert framed_at(screen, COLORS)
    # The 256 swatches, each one colour, the gaps between them black.
    assert all(plain(screen, i) for i in range(256))
    assert [colour_of(screen, i) for i in range(16)] == SYSTEM
    x, y, _, _ = swatch(0)
    assert screen.colors(x + 18, y, 1, 303) == {BLACK}
    assert screen.colors(x, y + 18, 303, 1) == {BLACK}
    # Entries 16 to 31 of the VGA palette: a grey ramp from black to white.
    ramp = [colour_of(screen, i) for i in range(16, 32)]
    assert all(r == g == b for r, g, b in ramp) and ramp == sorted(ramp), ramp
    assert ramp[0] == BLACK and ramp[-1] == WHITE

    # A swatch chosen: framed, its index shown; a drag chooses each swatch entered.
    pointer.click(*middle(14))
    screen = settled(booted, lambda s: status_line(s) == "Hex:0e Dec:14", "swatch 14 chosen")
    assert colour_of(screen, 14) == AMBER
    pointer.move_to(*middle(200))
    booted.mouse_button("left", down=True)
    pointer.move_to(*middle(201))
    booted.mouse_button("left", down=False)
    pointer.move_to(COLORS[0] - 20, COLORS[1])  # off the window, to read every swatch
    screen = settled(booted, lambda s: status_line(s) == "Hex:c9 Dec:201", "swatch 201 chosen")
    assert framed(screen, 201)
    assert all(plain(screen, i) for i in range(256) if i != 201)

    # The last entry; the swatch chosen before loses its frame.
    pointer.click(*middle(255))
    screen = settled(booted, lambda s: status_line(s) == "Hex:ff Dec:255", "swatch 255 chosen")
    assert plain(screen, 201)
