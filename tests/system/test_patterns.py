"""Patterns used with the mouse: a colour or a pattern chosen repaints the whole
desktop behind the open windows at once, and the choice lasts: where a window closes
later, the same background shows, and Patterns opens again with it selected. The
expected background is tiled here from the pattern's ASCII art in the image's source."""

import re

from harness import vostil
from harness.desktop import (AMBER, BLACK, CYAN, GREY, RED, WHITE, bare_desktop, framed_at,
                             open_app, opened_window, settled, title_bar)

CENTRED = (267, 205, 201, 166)  # where Patterns opens first
PATTERNS = (0, 0, 201, 166)     # where it is dragged, out of About's way
ABOUT = (259, 188, 217, 200)
CLOCK = (236, 243, 264, 89)
DESKTOP_W, DESKTOP_H = 736, 576


def pattern_bits(number):
    """The rows of a desktop pattern as strings of '#' and '.', from data/patterns.cpp."""
    source = (vostil.ROOT / "data" / "patterns.cpp").read_text()
    art = re.search(rf'bitmap_pattern_{number}_pixels = gui_art_1bpp<\d+, \d+>\(R"\((.*?)\)"\)',
                    source, re.S).group(1)
    return [line.strip() for line in art.strip().splitlines()]


def pattern_swatch(i):
    x, y = PATTERNS[0] + 1 + 50 * (i % 4), PATTERNS[1] + 24 + 33 * (i // 4)
    return x, y, 49, 32


def colour_swatch(row, i):
    x = PATTERNS[0] + 1 + 25 * (i % 8)
    y = PATTERNS[1] + (90 if row == 1 else 128) + 19 * (i // 8)
    return x, y, 24, 18


def middle(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


def plain_rows(colour):
    row = bytes(colour) * DESKTOP_W
    return lambda y: row


def pattern_rows(bits, ink, paper):
    """The background tiled from the screen's origin, set bits in ink."""
    rows = [b"".join(bytes(ink if line[x % len(line)] == "#" else paper) for x in range(DESKTOP_W))
            for line in bits]
    return lambda y: rows[y % len(rows)]


def background_shows(screen, row_of, covered):
    """Every desktop pixel outside the covered rectangles is the background's."""
    stride = screen.width * 3
    for y in range(DESKTOP_H):
        expected, actual = row_of(y), screen.data[y * stride:y * stride + DESKTOP_W * 3]
        skips = sorted((x, x + w) for x, top, w, h in covered if top <= y < top + h)
        start = 0
        for left, right in skips + [(DESKTOP_W, DESKTOP_W)]:
            left = max(0, min(left, DESKTOP_W))
            if start < left and expected[start * 3:left * 3] != actual[start * 3:left * 3]:
                return False
            start = max(start, right)
    return True


def selected(screen, rect, inside):
    """A black edge round the swatch and one colour within."""
    x, y, w, h = rect
    return framed_at(screen, rect) and screen.colors(x + 1, y + 1, w - 2, h - 2) == {inside}


def test_a_chosen_background_repaints_the_desktop_and_lasts(booted):
    bare, pointer = bare_desktop(booted)
    open_app(booted, pointer, "app_about")
    settled(booted, opened_window(bare), "About")
    open_app(booted, pointer, "app_patterns")
    screen = settled(booted, lambda s: framed_at(s, CENTRED) and title_bar(s, CENTRED) == AMBER,
                     "Patterns over About")
    # Dragged by its title bar into the corner.
    pointer.move_to(CENTRED[0] + 60, CENTRED[1] + 10)
    booted.mouse_button("left", down=True)
    pointer.move_to(60, 10)
    booted.mouse_button("left", down=False)
    screen = settled(booted, lambda s: framed_at(s, PATTERNS) and framed_at(s, ABOUT),
                     "Patterns in the corner, About whole")

    def shown(row_of):
        return lambda s: background_shows(s, row_of, [PATTERNS, ABOUT, pointer_box()])

    def pointer_box():
        return pointer.x, pointer.y, 11, 15

    # At first: no pattern, desktop colour 3 and second colour 1 selected.
    assert selected(screen, pattern_swatch(0), GREY)
    assert selected(screen, colour_swatch(1, 3), CYAN)
    assert framed_at(screen, colour_swatch(2, 1))
    assert background_shows(screen, plain_rows(CYAN), [PATTERNS, ABOUT, pointer_box()])

    # Red at once, behind both windows.
    pointer.click(*middle(colour_swatch(1, 4)))
    screen = settled(booted, shown(plain_rows(RED)), "a red desktop")
    assert framed_at(screen, ABOUT) and title_bar(screen, ABOUT) == GREY

    # The brick wall in black on white.
    bricks = pattern_rows(pattern_bits(1), BLACK, WHITE)
    pointer.click(*middle(pattern_swatch(1)))
    pointer.click(*middle(colour_swatch(1, 0)))
    pointer.click(*middle(colour_swatch(2, 15)))
    screen = settled(booted, shown(bricks), "black bricks on white")
    assert framed_at(screen, pattern_swatch(1))
    assert not framed_at(screen, pattern_swatch(0))

    # Patterns closed, Clock opened and closed: the bricks show wherever they went.
    pointer.click(PATTERNS[0] + PATTERNS[2] - 12, PATTERNS[1] + 12)
    settled(booted, lambda s: title_bar(s, ABOUT) == AMBER
            and background_shows(s, bricks, [ABOUT, pointer_box()]), "Patterns closed")
    open_app(booted, pointer, "app_clock")
    settled(booted, lambda s: framed_at(s, CLOCK) and title_bar(s, CLOCK) == AMBER, "Clock")
    pointer.click(CLOCK[0] + CLOCK[2] - 12, CLOCK[1] + 12)
    settled(booted, lambda s: background_shows(s, bricks, [ABOUT, pointer_box()]),
            "bricks where Clock and Patterns were")

    # Patterns again, where it was left, with the choice selected.
    open_app(booted, pointer, "app_patterns")
    screen = settled(booted, lambda s: framed_at(s, PATTERNS) and title_bar(s, PATTERNS) == AMBER,
                     "Patterns again")
    assert framed_at(screen, pattern_swatch(1))
    assert selected(screen, colour_swatch(2, 15), WHITE)
    assert not framed_at(screen, colour_swatch(1, 4))
    assert background_shows(screen, bricks, [PATTERNS, ABOUT, pointer_box()])
