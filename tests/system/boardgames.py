"""What the tests of the board games share: the machine started with its clock pinned,
the generator's seeds of that minute, the status line read in code page 437 (the games'
pause texts hold its vertical bar), opening a game from the launcher with its window
checked, and closing it with its close button."""

from harness.desktop import (AMBER, CYAN, GREY, framed_at, open_app, settled, start_desktop,
                             title_bar)
from generator import clock_seeds as seeds  # noqa: F401 (the games' tests take it from here)
from test_klondike import text_at  # black 8x16 text in code page 437

BAR = "\xb3"  # the vertical bar of code page 437, read back as this character
PAUSED = f"  {BAR}  Press 'p' to resume"


def status(screen):
    return text_at(screen, 8, 580, 60).rstrip()


def started(machines, base):
    """The image with QEMU's clock pinned at `base`, started, the launcher shown."""
    return start_desktop(machines, ["-rtc", f"base={base.isoformat()},clock=vm"])


def open_game(machine, pointer, record, rect, title):
    """Opens the game from the launcher; returns the screen once its window is there,
    active, with the title centred in its title bar."""
    open_app(machine, pointer, record)
    caption = "   " + title
    x = rect[0] + (rect[2] - 23 - 8 * len(caption)) // 2

    def shown(s):
        return (framed_at(s, rect) and title_bar(s, rect) == AMBER
                and text_at(s, x, rect[1] + 5, len(caption), AMBER) == caption)
    return settled(machine, shown, f"{title}, active, with its title")


def close_game(machine, pointer, rect):
    """Clicks the close button; waits for the desktop where the window was."""
    pointer.click(rect[0] + rect[2] - 12, rect[1] + 12)
    machine.wait_for_screen(lambda s: s.pixel(rect[0] + 40, rect[1] + 60) == CYAN
                            and status(s) == "", "the window closed")
