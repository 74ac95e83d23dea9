"""The page on every screen: the machine's screen as large as the window allows beside or
above the page's controls (a whole multiple where one fills nearly as much), sharp, each
display pixel showing one of the machine's pixels, and the pointer on exactly the pixel
shown under it; on a phone the whole screen in view, a tap a click, a long press a
secondary click, keys beside the screen that the games answer, and a page that scrolls
around the screen but not at the focus; and one key combination, the one the page
names, that gives the keyboard back to the page."""

import time

from harness import vostil
from harness.browser import Browser, PagePointer
from harness.desktop import (NEXT_PAGE, PARK, changed_area, desktop_shown, launcher_icons,
                             launcher_index, opened_window, pointer_at, settled, status_line,
                             window_title)
from test_keys import held_keys
from test_mines import PARKED, look
from test_snake import board
from test_web import icon

PHONE = {"viewport": (390, 844), "touch": True, "pixel_ratio": 3}
# The page's room around the screen, in CSS pixels (vostil.js): its margins, the gap to
# the panel, the least the panel beside the screen takes, and the bar kept in view under
# the screen; the screen grows in blocks of 32x24 display pixels.
MARGIN, GAP, PANEL_WIDTH, BAR_HEIGHT = 12, 16, 340, 48
BLOCK = (32, 24)
SNAKE, MINES = (211, 185, 313, 206), (205, 177, 325, 222)  # as the games' tests have them


def started(page):
    page.wait_for_line(vostil.KERNEL_LOCATION)
    bare = settled(page, desktop_shown, "the desktop on the page's canvas")
    page.wait_for_status(lambda status: status["absolute"], "absolute pointing")
    return bare


def inside(box, viewport):
    return (box["x"] >= 0 and box["y"] >= 0 and box["x"] + box["width"] <= viewport["width"]
            and box["y"] + box["height"] <= viewport["height"])


def scale_of(layout):
    """CSS pixels to one of the machine's, from the canvas' size on the page."""
    return layout["boxes"]["canvas"]["width"] / 800


def settled_scroll(page):
    """How far the page is scrolled, once it has stopped scrolling (a swipe flings it)."""
    deadline = time.monotonic() + vostil.INPUT_TIMEOUT
    last = None
    while time.monotonic() < deadline:
        now = page.evaluate("window.scrollY")
        if now == last:
            return now
        last = now
        time.sleep(0.1)
    page.fail("the page did not stop scrolling")


def launcher_slot(index):
    """The middle of the icon of the application at that index of the launcher, on the
    page of the launcher that shows it."""
    return 768, 8 + 56 * (index % 10) + 24


# (viewport, where the panel goes, what the scale must be): a whole multiple at 2100x1300,
# where two fills nearly as much as the largest scale; fractional at the others.
WINDOWS = [
    ((1280, 900), "beside", "fractional"),
    ((1366, 900), "beside", "fractional"),
    ((1600, 900), "beside", "fractional"),
    ((1920, 1080), "beside", "fractional"),
    ((1920, 1200), "beside", "fractional"),
    ((2100, 1300), "beside", "whole"),
    ((2560, 1440), "beside", "fractional"),
    ((3840, 2160), "beside", "fractional"),
    ((1024, 1366), "below", "fractional"),
]


def test_the_screen_fills_the_window_beside_the_controls(machines):
    page = machines(Browser)
    started(page)
    for (width, height), where, scale in WINDOWS:
        layout = page.resize(width, height)
        boxes, viewport, seen = layout["boxes"], layout["viewport"], f"at {width}x{height}"
        screen = boxes["canvas"]
        assert layout["fit"]["layout"] == where, seen
        # Nothing wider than the window; beside the screen, nothing below it either.
        assert layout["scroll"]["width"] <= width, seen
        assert boxes["screen"] == screen and screen["height"] / screen["width"] == 0.75, seen
        assert inside(screen, viewport) and inside(boxes["bar"], viewport), seen
        if where == "beside":
            assert layout["scroll"]["height"] <= height, seen
            assert boxes["panel"]["width"] >= PANEL_WIDTH, seen
            # The log in view, a few lines of it at least.
            assert inside(boxes["log"], viewport) and boxes["log"]["height"] >= 100, seen
        # The largest screen that fits, or a whole multiple that fills nearly as much.
        room = (width - 2 * MARGIN - (GAP + PANEL_WIDTH if where == "beside" else 0),
                height - 2 * MARGIN - (0 if where == "beside" else GAP + BAR_HEIGHT))
        largest = min(room[0] // BLOCK[0], room[1] // BLOCK[1]) * BLOCK[0]
        multiple = scale_of(layout)
        if scale == "whole":
            assert multiple == int(multiple) and screen["width"] >= 0.9 * largest, seen
        else:
            assert multiple != int(multiple) and screen["width"] == largest, seen
    # The largest windows: the screen fills most of their height.
    for width, height in [(1920, 1080), (3840, 2160)]:
        layout = page.resize(width, height)
        assert layout["boxes"]["screen"]["height"] >= 0.9 * height, layout


def test_a_click_lands_on_the_pixel_shown_under_it_at_a_fractional_scale(machines):
    page = machines(Browser, viewport=(1920, 1080))
    bare = started(page)
    layout = page.layout()
    assert 1.7 < scale_of(layout) < 1.8, layout  # 800 pixels on about 1400

    # Every display pixel shows one of the machine's pixels, never a blend: the one under
    # its middle.
    screen = page.screen()
    shown = page.shown()
    assert page.screen().data == screen.data, "the screen changed while it was looked at"
    for y in range(shown.height):
        source = (2 * y + 1) * 600 // (2 * shown.height)
        expected = b"".join(screen.data[(source * 800 + (2 * x + 1) * 800 // (2 * shown.width)) * 3:][:3]
                            for x in range(shown.width))
        assert shown.data[y * shown.width * 3:(y + 1) * shown.width * 3] == expected, f"row {y}"

    # The pointer lands on the pixel shown under it, at the edges and between.
    pointer = PagePointer(page)
    for x, y in [(0, 0), (1, 1), (2, 3), (433, 217), (787, 587)]:
        pointer.move_to(x, y)
    # Clicks one pixel outside About's launcher button, below and left of it, then on the
    # first pixel of the Clock's, below it: the Clock opens, and nothing else.
    pointer.move_to(*PARK)
    bare = settled(page, lambda s: pointer_at(s, *PARK), "the bare desktop")
    about_bottom = 8 + 55
    for x, y in [(791, about_bottom + 1), (743, about_bottom), (744, about_bottom + 9)]:
        pointer.click(x, y)
    pointer.move_to(*PARK)
    opened = settled(page, opened_window(bare), "the Clock")
    assert window_title(opened, changed_area(bare, opened)) == "Clock"


def keyboard_name(combination):
    """The browser's name for a combination the page writes as "Ctrl+Alt+G"."""
    names = {"Ctrl": "Control", "Alt": "Alt", "Shift": "Shift"}
    *modifiers, key = combination.split("+")
    return "+".join([names[m] for m in modifiers] + [f"Key{key}" if len(key) == 1 else key])


def test_the_key_the_page_names_gives_the_keyboard_back(machines):
    page = machines(Browser)
    bare = started(page)
    pointer = PagePointer(page)
    pointer.click(*icon("app_keys"))
    pointer.move_to(*PARK)
    keys = settled(page, opened_window(bare), "the Keys window")
    assert window_title(keys, changed_area(bare, keys)) == "Keys"
    assert page.evaluate("document.activeElement.id") == "screen"

    combination = page.evaluate("document.getElementById('release-key').textContent")
    page.send_key(keyboard_name(combination))
    # The focus on the page's next control, and no key left held in the machine.
    assert page.evaluate("document.activeElement.id") == "full"
    settled(page, lambda s: held_keys(s) == set(), "no key held in Keys")
    # From here on keys are the page's: Tab moves the focus on.
    page.send_key("Tab")
    assert page.evaluate("document.activeElement.id") == "cad"
    assert held_keys(page.screen()) == set()


def test_on_a_phone_taps_long_presses_and_keys_play(machines):
    page = machines(Browser, **PHONE)
    bare = started(page)
    layout = page.layout()
    viewport, boxes = layout["viewport"], layout["boxes"]
    assert layout["fit"]["layout"] == "below" and layout["scroll"]["width"] <= viewport["width"]
    assert inside(boxes["screen"], viewport), layout
    assert 0.4 < scale_of(layout) < 0.5, layout
    assert boxes["keys"] is not None and inside(boxes["keys"], viewport), layout

    # A finger moved up on the page below the screen scrolls it; a tap on the screen then
    # gives the machine the focus, and does not scroll.
    bar = boxes["bar"]
    page.swipe(bar["x"] + 5, bar["y"] + 5, -60)
    scrolled = settled_scroll(page)
    assert scrolled > 0
    page.touch((300, 500))
    assert page.evaluate("document.activeElement.id") == "screen"
    assert page.evaluate("window.scrollY") == scrolled
    page.evaluate("window.scrollTo(0, 0)")

    # A tap on the launcher opens the application under it.
    page.touch(icon("app_about"))
    about = settled(page, opened_window(bare), "About opened by a tap")
    assert window_title(about, changed_area(bare, about)) == "About"

    # Snake, opened by a tap, runs right along its middle row by itself; the touch key Up
    # turns it up.
    page.touch(icon("app_snake"))
    settled(page, lambda s: window_title(s, SNAKE) == "Snake", "Snake")
    page.tap('#keys [data-key="Up"]')
    page.wait_for_screen(lambda s: any("#" in row for row in board(s)[:7]),
                         "the snake gone up", vostil.INPUT_TIMEOUT)

    # A long press on a cell of Mines flags it, and reveals nothing.
    before = launcher_icons(page.screen())
    page.touch(NEXT_PAGE)
    page.wait_for_screen(lambda s: launcher_icons(s) != before, "the launcher's next page")
    page.touch(launcher_slot(launcher_index("app_mines")))
    settled(page, lambda s: window_title(s, MINES) == "Mines", "Mines")
    col, row = 4, 3
    page.touch((MINES[0] + 1 + 18 * col + 8, MINES[1] + 24 + 18 * row + 8), hold=0.7)
    settled(page, lambda s: status_line(s) == "Remaining mines: 31", "a mine flagged")
    page.touch(PARKED)  # the pointer off the board, onto the bare desktop
    flagged = settled(page, lambda s: look(s, col, row) == "F" and pointer_at(s, *PARKED),
                      "the cell flagged")
    assert [(c, r) for c in range(18) for r in range(11) if look(flagged, c, r) != "#"] == \
        [(col, row)]
