"""The launcher as the image's registry fills it: every page walked, every entry
opened on the bare desktop and seen to open a window of its own, framed, active,
centred and titled; and the window manager's limit of ten open windows."""

import pytest

from harness.desktop import (GREY, bare_desktop, changed_area, close_window, open_app,
                             opened_window, registry, settled, status_line, window_title)

DESKTOP_W, DESKTOP_H = 736, 576
SLOTS = 10


def blank_slots(screen, count, page):
    """The icon slots of a page that no application fills are plain grey."""
    return all(screen.colors(744, 8 + 56 * k, 48, 48) == {GREY}
               for k in range(SLOTS) if page * SLOTS + k >= count)


def open_alone(machine, pointer, bare, record):
    """Opens an application on the bare desktop: its window's rectangle and title."""
    open_app(machine, pointer, record)
    screen = settled(machine, opened_window(bare), f"the window of {record}")
    window = changed_area(bare, screen)
    return window, window_title(screen, window), screen


def test_every_entry_opens_its_own_window(booted):
    records = registry()
    bare, pointer = bare_desktop(booted)
    titles = {}
    for record in records:
        window, title, screen = open_alone(booted, pointer, bare, record)
        x, y, width, height = window
        # Centred in the desktop area, aligned to its corner when larger.
        assert (x, y) == (max(0, (DESKTOP_W - width) // 2), max(0, (DESKTOP_H - height) // 2)), \
            f"{record} opened at {window}"
        assert title, f"the title bar of {record} does not read"
        assert title not in titles.values(), f"{record} opened the window of another: {titles}"
        titles[record] = title
        assert blank_slots(screen, len(records), booted.launcher_page)
        close_window(booted, pointer, window, bare)
    # The walk went through every page.
    assert booted.launcher_page == (len(records) - 1) // SLOTS


def test_an_eleventh_window_is_refused(booted):
    records = registry()
    if len(records) < 11:
        pytest.skip(f"only {len(records)} applications are registered: an eleventh window "
                    "needs eleven")
    bare, pointer = bare_desktop(booted)
    # Where the tenth and the eleventh windows open, each seen alone first.
    places = {}
    for record in records[9:11]:
        window, title, _ = open_alone(booted, pointer, bare, record)
        places[record] = window, title
        close_window(booted, pointer, window, bare)

    screen = bare
    for record in records[:10]:
        before = screen
        open_app(booted, pointer, record)
        screen = settled(booted, lambda s: changed_area(before, s) is not None,
                         f"the window of {record}")
    tenth, tenth_title = places[records[9]]
    settled(booted, lambda s: window_title(s, tenth) == tenth_title, "the tenth on top, active")

    open_app(booted, pointer, records[10])
    screen = settled(booted, lambda s: status_line(s) == "Error: Too many windows",
                     "the error on the status line")
    # The tenth is still the active window on top; the eleventh did not open.
    assert window_title(screen, tenth) == tenth_title
    eleventh, eleventh_title = places[records[10]]
    assert window_title(screen, eleventh) != eleventh_title
