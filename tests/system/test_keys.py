"""Keys, the keyboard tester, typed on through QEMU's keyboard: a key is drawn dark
exactly while it is held (letters, modifiers and the keys sent with the prefix 0xE0
alike), and each press puts its scan code, modifiers and character on the status
line. The layout is modelled here on its own, row by row."""

from harness import vostil
from harness.desktop import (BLACK, GREY, bare_desktop, framed_at, open_app, opened_window, settled,
                             status_line)

KEYS = (105, 192, 525, 192)  # centred in the desktop area
DARK = (87, 87, 87)          # palette index 8: a held key

# Rows of keys: where each row starts, then the pitch of each key in it.
ROWS = [
    (0, 0, [31] + [33] * 12),              # Esc, F1-F12
    (0, 28, [28] * 13 + [63]),             # ` 1-0 - = Bksp
    (0, 56, [43] + [28] * 12 + [48]),      # Tab Q-P [ ] \
    (0, 84, [50] + [28] * 11 + [69]),      # Caps A-L ; ' Enter
    (0, 112, [65] + [28] * 10 + [82]),     # Shift Z-/ Shift
    (0, 140, [47, 49, 235, 49, 47]),       # Ctrl Alt Space Alt Ctrl
    (440, 28, [28] * 3), (440, 56, [28] * 3),  # Ins Hom PgU, Del End PgD
    (468, 112, [28]), (440, 140, [28] * 3),    # the arrows
]
PLACES = []
for x0, y0, pitches in ROWS:
    for pitch in pitches:
        PLACES.append((x0, y0))
        x0 += pitch
assert len(PLACES) == 81

Q, A, ENTER, LEFT_SHIFT, LEFT_ALT, RIGHT_ALT, RIGHT_CTRL, INS, UP = \
    28, 42, 53, 54, 67, 69, 70, 71, 77


def held_keys(screen):
    """The keys drawn dark, by their corner just inside the outline."""
    held = set()
    for i, (x, y) in enumerate(PLACES):
        fill = screen.pixel(KEYS[0] + x + 2, KEYS[1] + y + 25)
        assert fill in (GREY, DARK), f"key {i} shows {fill}"
        if fill == DARK:
            held.add(i)
    return held


# Keys held down in order, the keys then dark and the status line after the last.
CASES = [
    (["q"], {Q}, "Last key:10  Mods:00  Char:71 (q)"),
    (["shift", "a"], {LEFT_SHIFT, A}, "Last key:1E  Mods:02  Char:41 (A)"),
    (["ctrl_r"], {RIGHT_CTRL}, "Last key:1D  Mods:05  Char:00 ( )"),
    (["alt"], {LEFT_ALT}, "Last key:38  Mods:08  Char:00 ( )"),
    (["alt_r"], {RIGHT_ALT}, "Last key:38  Mods:09  Char:00 ( )"),
    (["insert"], {INS}, "Last key:52  Mods:01  Char:00 ( )"),
    (["up"], {UP}, "Last key:48  Mods:01  Char:00 ( )"),
    # The character is the newline's glyph, which reads as no printable one.
    (["ret"], {ENTER}, "Last key:1C  Mods:00  Char:0A (?)"),
    # Scroll Lock has no key on the drawing, but is reported.
    (["scroll_lock"], set(), "Last key:46  Mods:00  Char:00 ( )"),
]


def test_held_keys_are_dark_and_the_last_press_is_reported(booted):
    bare, pointer = bare_desktop(booted)
    open_app(booted, pointer, "app_keys")
    screen = settled(booted, opened_window(bare), "the Keys window")
    assert framed_at(screen, KEYS)
    assert held_keys(screen) == set()
    assert screen.colors(KEYS[0], KEYS[1] + 23, KEYS[2], 1) == {BLACK}  # the keys' top edge

    for keys, dark, status in CASES:
        for key in keys:
            booted.key(key, True)
        screen = settled(booted, lambda s: status_line(s) == status and held_keys(s) == dark,
                         f"{keys} held")
        for key in reversed(keys):
            booted.key(key, False)
        # Let go, every key is light again and the report stays.
        screen = settled(booted, lambda s: held_keys(s) == set(), f"{keys} let go")
        assert status_line(screen) == status
