"""The launcher as the image's registry fills it: every page walked, every entry
opened on the bare desktop and seen to open a window of its own, framed, active,
centred and titled; and the window manager's limit of ten open windows."""

import pytest

from desktop import (AMBER, GREY, bare_desktop, changed_area, close_window, open_app,
                     opened_window, registry, settled, status_line, window_title)

DESKTOP_W, DESKTOP_H = 736, 576
SLOTS = 10


def blank_slots(screen, count, page):
    """The icon slots of a page that no application fills are plain grey."""
    return all(screen.colors(744, 8 + 56 * k, 48, 48) == {GREY}
               for k in range(SLOTS) if page * SLOTS + k >= count)


def test_every_entry_opens_its_own_window(booted):
    records = registry()
    bare, pointer = bare_desktop(booted)
    titles = {}
    for record in records:
        open_app(booted, pointer, record)
        screen = settled(booted, opened_window(bare), f"the window of {record}")
        x, y, width, height = window = changed_area(bare, screen)
        # Centred in the desktop area, aligned to its corner when larger.
        assert (x, y) == (max(0, (DESKTOP_W - width) // 2), max(0, (DESKTOP_H - height) // 2)), \
            f"{record} opened at {window}"
        title = window_title(screen, window)
        assert title, f"the title bar of {record} does not read"
        assert title not in titles.values(), f"{record} opened the window of another: {titles}"
        titles[record] = title
        assert blank_slots(screen, len(records), booted.launcher_page)
        close_window(booted, pointer, window, bare)
    # The walk went through every page.
    assert booted.launcher_page == (len(records) - 1) // SLOTS


def amber(screen):
    """Where the desktop shows the active window's colour: another window on top, or
    the same one no longer active, changes it."""
    return {i for i in range(0, len(screen.data), 3)
            if (i // 3) % screen.width < DESKTOP_W and i // 3 < screen.width * DESKTOP_H
            and tuple(screen.data[i:i + 3]) == AMBER}


def test_an_eleventh_window_is_refused(booted):
    records = registry()
    if len(records) < 11:
        pytest.skip(f"only {len(records)} applications are registered: an eleventh window "
                    "needs eleven")
    bare, pointer = bare_desktop(booted)
    screen = bare
    for record in records[:10]:
        before = screen
        open_app(booted, pointer, record)
        screen = settled(booted, lambda s: changed_area(before, s) is not None,
                         f"the window of {record}")
    before = settled(booted, lambda s: True, "ten windows")

    open_app(booted, pointer, records[10])
    after = settled(booted, lambda s: status_line(s) == "Error: Too many windows",
                    "the error on the status line")
    assert amber(after) == amber(before), "the stack or the active window changed"
