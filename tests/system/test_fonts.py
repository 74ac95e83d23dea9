"""Fonts used with the mouse: the first 128 characters of each built-in font, the
arrows switching between the fonts, and a chosen character named on the status line
with its codes. Glyphs are compared with the fonts' own data."""

from harness.desktop import (BLACK, FONT_8X8, FONT_8X16, GREY, bare_desktop, framed_at, open_app,
                             opened_window, settled, status_line, text_at)

FONTS = (215, 185, 305, 205)  # centred in the desktop area
DARK = (87, 87, 87)           # palette index 8: the chosen cell
PREV, NEXT = (FONTS[0] + 15, FONTS[1] + 38), (FONTS[0] + 290, FONTS[1] + 38)


def cell(code):
    """The top-left corner of a character's cell on the screen: 16 to a row of 18 x 18
    cells with one-pixel gaps, from (1, 53) of the window."""
    return FONTS[0] + 1 + 19 * (code % 16), FONTS[1] + 53 + 19 * (code // 16)


def middle(code):
    x, y = cell(code)
    return x + 9, y + 9


def shows(screen, code, font, fill):
    """The cell holds the character's glyph in black on its fill, five columns in and
    one row (8x16) or five rows (8x8) down, and the fill all round it."""
    x, y = cell(code)
    top = 1 if font is FONT_8X16 else 5
    for row in range(18):
        for col in range(18):
            bits = font[code][row - top] if 0 <= row - top < len(font[code]) else 0
            ink = 5 <= col < 13 and bits & (0x80 >> (col - 5))
            if screen.pixel(x + col, y + row) != (BLACK if ink else fill):
                return False
    return True


def grid_shows(screen, font, chosen=None):
    return all(shows(screen, code, font, DARK if code == chosen else GREY)
               for code in range(128))


def font_name(screen, length):
    """The label between the arrows: the font's name centred in {29, 23, 247, 30}."""
    return text_at(screen, FONTS[0] + 29 + (247 - 8 * length) // 2, FONTS[1] + 31, FONT_8X16,
                   length)


def switch(machine, pointer, arrow, name, font, chosen):
    """Clicks an arrow: the label names the font, every cell shows it, the choice kept."""
    pointer.click(*arrow)
    screen = settled(machine, lambda s: font_name(s, len(name)) == name, f"the name {name}")
    assert grid_shows(screen, font, chosen)


def test_both_fonts_and_the_chosen_character(booted):
    bare, pointer = bare_desktop(booted)
    open_app(booted, pointer, "app_fonts")
    screen = settled(booted, opened_window(bare), "the Fonts window")
    assert framed_at(screen, FONTS)
    assert font_name(screen, 7) == "PC 8x16"
    assert grid_shows(screen, FONT_8X16)
    assert status_line(screen) == ""

    # A character chosen: its cell turns dark, the status line names it.
    pointer.click(*middle(65))
    pointer.move_to(*NEXT)  # off the grid, so that every cell can be read
    screen = settled(booted, lambda s: status_line(s) == "Char:A  Hex:41  Dec:65",
                     "A on the status line")
    assert grid_shows(screen, FONT_8X16, chosen=65)

    # The other font, the choice kept.
    switch(booted, pointer, NEXT, "PC 8x8", FONT_8X8, 65)

    # Dragging over the grid chooses each character entered; code 0 names a space.
    pointer.move_to(*middle(2))
    booted.mouse_button("left", down=True)
    pointer.move_to(*middle(1))
    pointer.move_to(*middle(0))
    booted.mouse_button("left", down=False)
    pointer.move_to(*PREV)
    screen = settled(booted, lambda s: status_line(s) == "Char:   Hex:00  Dec:0",
                     "code 0 on the status line")
    assert grid_shows(screen, FONT_8X8, chosen=0)

    # Back: the 8x16 font again, through the other arrow.
    switch(booted, pointer, PREV, "PC 8x16", FONT_8X16, 0)
