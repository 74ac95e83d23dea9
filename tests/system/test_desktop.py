"""The desktop as the window system lays it out: the desktop area, the launcher
column along the right edge and the status bar along the bottom."""

from harness import vostil
from harness.desktop import (AMBER, BLACK, CYAN, GREY, RED, Pointer, desktop_ready, framed_at,
                             pointer_at, settled, title_bar)


def test_layout(booted):
    screen = settled(booted, desktop_ready, "the desktop and the launcher")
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
    screen = settled(machine, lambda s: RED in s.colors(8, 580, 8 * 27, 16),
                     "red text on the status bar")
    assert screen.colors(8, 580, 8 * 27, 16) == {RED, GREY}


ABOUT_ICON = (768, 32)        # the middle of launcher slot 0
ABOUT = (259, 188, 217, 200)  # centred in the desktop area


def outline_at(screen, rect):
    """A one-pixel black border on the display, and not the window inside it."""
    x, y, width, height = rect
    return framed_at(screen, rect) and screen.pixel(x + width // 2, y + height // 2) != GREY


def test_dragging_the_title_bar_moves_the_window(booted):
    pointer = Pointer(booted)
    booted.wait_for_screen(lambda s: pointer_at(s, 400, 300), "the pointer")
    pointer.click(*ABOUT_ICON)
    settled(booted, lambda s: framed_at(s, ABOUT) and title_bar(s, ABOUT) == AMBER, "About")

    # Hold the title bar and move: only an outline follows, kept inside the desktop.
    grab_x, grab_y = ABOUT[0] + 60, ABOUT[1] + 10
    pointer.move_to(grab_x, grab_y)
    booted.mouse_button("left", down=True)
    target = (ABOUT[0] + 150, ABOUT[1] + 100, ABOUT[2], ABOUT[3])
    pointer.move_to(grab_x + 150, grab_y + 100)
    screen = settled(booted, lambda s: outline_at(s, target), "the outline at its target")
    # The window itself has not moved (the pointer may cover its right edge).
    assert screen.colors(ABOUT[0], ABOUT[1], ABOUT[2], 1) == {BLACK}
    assert title_bar(screen, ABOUT) == AMBER

    # Far beyond the desktop's corner: the outline stops at its edges.
    limit = (736 - ABOUT[2], 576 - ABOUT[3], ABOUT[2], ABOUT[3])
    pointer.move_to(735, 570)
    settled(booted, lambda s: outline_at(s, limit), "the outline in the corner")

    # Released: the window lands where the outline was, the desktop is back behind it.
    booted.mouse_button("left", down=False)
    screen = settled(booted, lambda s: framed_at(s, limit) and title_bar(s, limit) == AMBER,
                     "About at its new place")
    assert screen.colors(ABOUT[0], ABOUT[1], 100, 100) == {CYAN}
