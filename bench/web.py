#!/usr/bin/python3
"""Web benchmark: how soon the page shows the desktop, against QEMU booting the ISO.

Times one start in the page (headless Chromium, v86 loading the kernel directly), from
opening the page to the first canvas that shows the desktop, as the page itself clocks
it, and one boot of the ISO in QEMU, from starting the process to its last start-up line;
the ratio of the two is the result. The page's figure is also split into its stages, to
show where the time goes.

Usage: bench/web.py
"""

import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "system"))
sys.path.insert(0, str(ROOT / "bench"))
import vostil  # noqa: E402
from boot import KERNEL_ISO, boot_time, kernel_ready  # noqa: E402
from browser import WEB, Browser  # noqa: E402
from test_web import desktop_shown  # noqa: E402

GOAL = 2.0  # seconds from opening the page to the desktop

# The stages of the page's start: (name, from the timing mark, to the timing mark).
STAGES = [("downloads", None, "downloaded"),
          ("emulator start", "downloaded", "emulator_loaded"),
          ("loader", "emulator_loaded", "first_byte"),
          ("kernel start-up", "first_byte", "last_line"),
          ("desktop drawn", "last_line", "desktop")]


def page_start():
    """The page's timing marks and lines, in milliseconds since it was opened; "desktop"
    is the frame in which the canvas first showed the desktop."""
    with Browser(WEB) as page:
        # Reading the whole canvas holds the page up for a few tenths of a second, and
        # would slow the start it measures: the page notes its frames itself, and the
        # canvas is read once the log is complete. The reading's time is a bound if the
        # page has no note of the frame.
        page.watch()
        page.wait_for_line(vostil.KERNEL_LOCATION)
        desktop = page.wait_for_screen(desktop_shown, "the desktop")
        status = page.refresh()
        shown = page.first_shown(desktop) or desktop.taken
        return {**status["timing"], "desktop": shown}, status["lines"]


def slowest_line(lines):
    """The start-up line that took longest after the one before it."""
    steps = [(b[0] - a[0], b[1]) for a, b in zip(lines, lines[1:])]
    return max(steps) if steps else (0, "")


def main():
    for needed in (KERNEL_ISO, WEB / "index.html"):
        if not needed.exists():
            sys.exit(f"bench: {needed} is missing: run make iso web-files first")
    try:
        timing, lines = page_start()
        qemu = boot_time(KERNEL_ISO, kernel_ready)
    except (RuntimeError, AssertionError) as error:
        sys.exit(f"bench: {error}")

    page = timing["desktop"] / 1000
    print(f"web: page open to the desktop: Chromium {page:.2f} s (goal {GOAL:g} s), "
          f"QEMU booting the ISO {qemu:.2f} s, ratio {page / qemu:.1f} (one run each)")
    parts = []
    for name, start, end in STAGES:
        parts.append(f"{name} {(timing[end] - timing.get(start, 0)) / 1000:.2f} s")
    milliseconds, line = slowest_line(lines)
    print(f"web: in the page: {', '.join(parts)}; "
          f"slowest line {line!r} {milliseconds / 1000:.2f} s after the one before")


if __name__ == "__main__":
    main()
