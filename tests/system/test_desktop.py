"""The desktop as the window system lays it out: the desktop area, the launcher
column along the right edge and the status bar along the bottom."""

import vostil

CYAN = (0, 168, 168)   # palette index 3
GREY = (168, 168, 168)  # 7
BLACK = (0, 0, 0)
RED = (168, 0, 0)       # 4


def test_layout(booted):
    # Wait for the whole first picture: a screenshot may catch the display
    # half way through its first copy.
    screen = booted.wait_for_screen(
        lambda s: s.pixel(740, 300) == GREY and s.colors(0, 0, 736, 290) == {CYAN},
        "the desktop and the launcher")
    # The launcher: its left edge down to the status bar's line, grey beside it.
    assert screen.colors(736, 0, 1, 577) == {BLACK}
    assert screen.colors(737, 0, 7, 600) == {GREY}
    # The first icon slot is a button: outline and face.
    assert screen.colors(744, 8, 48, 1) == {BLACK}
    assert screen.pixel(745, 9) == GREY
    # The status bar: a black line above a grey strip with no text yet.
    assert screen.colors(0, 576, 736, 1) == {BLACK}
    assert screen.colors(0, 577, 736, 23) == {GREY}


def test_failed_assertion_is_shown_in_red(machines):
    machine = machines(iso=vostil.BUILD / "probe-assert.iso")
    machine.wait_for_line("Fatal: Assertion failed (probe:42)")
    screen = machine.wait_for_screen(lambda s: RED in s.colors(8, 580, 8 * 27, 16),
                                     "red text on the status bar")
    assert screen.colors(8, 580, 8 * 27, 16) == {RED, GREY}
