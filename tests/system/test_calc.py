"""Calculator opened from the launcher and worked with the mouse as a person would:
chained operations, a repeated "=", the digit limit, the error display and the way out
of it, and the state it keeps while closed. The display is read back from the screen
through the 8x16 font."""

import pytest

from harness import vostil
from harness.desktop import (AMBER, CYAN, FONT_8X16, GREY, Pointer, framed_at, open_app, settled,
                             start_desktop, text_at, title_bar)

CALC = (293, 183, 149, 209)  # centred in the desktop area {0, 0, 736, 576}
DARK = (87, 87, 87)          # palette index 8: a pressed key
KEYS = "789/456*123-0C=+"    # row by row


@pytest.fixture
def desktop(machines):
    return start_desktop(machines)


def display(screen):
    """The display's text: 16 cells ending 10 pixels left of its right edge."""
    return text_at(screen, CALC[0] + 10, CALC[1] + 35, FONT_8X16, 16).lstrip()


def open_calc(machine, pointer):
    open_app(machine, pointer, "app_calc")
    return settled(machine, lambda s: framed_at(s, CALC) and title_bar(s, CALC) == AMBER
                   and "?" not in display(s), "Calculator, active")


class Keys:
    """Clicks the calculator's keys. A key goes down only after the guest took the
    pointer's move to it, which follows the release of the key before: so each press
    is seen pressed on the screen, and the last release before the display is read."""

    def __init__(self, machine, pointer):
        self.machine, self.pointer = machine, pointer

    @staticmethod
    def corner(key):
        """A place on the key clear of its label and of the pointer at its middle."""
        i = KEYS.index(key)
        return CALC[0] + 4 + 37 * (i % 4), CALC[1] + 64 + 37 * (i // 4)

    def press(self, key):
        x, y = (c + 15 for c in self.corner(key))
        if max(abs(x - self.pointer.x), abs(y - self.pointer.y)) > 127:
            self.pointer.move_to(x, y)
        else:  # one packet, taken before the button's
            self.machine.mouse_move(x - self.pointer.x, y - self.pointer.y)
            self.pointer.x, self.pointer.y = x, y
        self.machine.mouse_button("left", down=True)
        self.machine.wait_for_screen(lambda s: s.pixel(*self.corner(key)) == DARK,
                                     f"key {key} down", vostil.INPUT_TIMEOUT)
        self.machine.mouse_button("left", down=False)

    def type(self, keys):
        """Presses the keys and returns what the display then shows."""
        for key in keys:
            self.press(key)
        return display(settled(
            self.machine,
            lambda s: s.pixel(*self.corner(keys[-1])) == GREY and "?" not in display(s),
            f"the display after {keys}"))


def check_steps(keys, steps):
    for typed, shown in steps:
        assert keys.type(typed) == shown, f"after {typed}"


def test_chained_operations_and_the_digit_limit(desktop):
    pointer = Pointer(desktop)
    screen = open_calc(desktop, pointer)
    assert text_at(screen, CALC[0] + 11, CALC[1] + 5, FONT_8X16, 13, AMBER) == "   Calculator"
    assert display(screen) == "0"
    check_steps(Keys(desktop, pointer), [
        ("12+3=", "15"), ("=", "18"),          # "=" again repeats + 3
        ("*2=", "36"), ("-40=", "-4"),
        ("/3=", "-1"),                         # toward zero
        ("2+3*", "5"), ("4=", "20"),           # left to right
        ("C", "0"),
        ("2147483647", "2147483647"),
        ("9", "2147483647"),                   # a digit past 32 bits is ignored
        ("+1=", "ERR"),
    ])


def test_error_recovery_and_state_kept_while_closed(desktop):
    pointer = Pointer(desktop)
    open_calc(desktop, pointer)
    keys = Keys(desktop, pointer)
    check_steps(keys, [
        ("9/0=", "ERR"), ("5", "ERR"), ("+", "ERR"), ("=", "ERR"),
        ("C", "0"), ("7*6=", "42"),
        ("65536*65536=", "ERR"), ("C", "0"),
        ("12+3", "3"),
    ])

    # Closed with an operation pending, and reopened from the launcher.
    pointer.click(CALC[0] + CALC[2] - 12, CALC[1] + 12)
    desktop.wait_for_screen(lambda s: s.colors(CALC[0], CALC[1] + 30, 100, 170) == {CYAN},
                            "the desktop where Calculator was")
    assert display(open_calc(desktop, pointer)) == "3"
    check_steps(keys, [("=", "15"), ("=", "18")])
