#!/usr/bin/python3
"""Web benchmark: how much the kernel's start adds to the emulator's own cost of starting.

Opens the page (headless Chromium, v86 loading the kernel directly) and times it from
opening to the first frame that shows the desktop, as the page itself clocks it; then
opens the same page starting the floor kernel (bench/floor/floor.S: one byte to the debug
port) instead, timed to that byte. The floor pays everything but the kernel's own work:
the page, the downloads, the emulator's start and its loader. Both run alternately, so
that a busier machine slows both alike; the ratio of the medians is the result. The
page's figure is also split into its stages, to show where the time goes.

Usage: python3 -m bench.web [--runs N] [--verbose]
       (from the repository's root)
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

from harness import vostil
from harness.browser import WEB, Browser
from harness.desktop import desktop_shown

ROOT = Path(__file__).resolve().parents[1]

FLOOR_ELF = ROOT / "build" / "floor.elf"
GOAL_RATIO = 1.3
GOAL = 2.0  # seconds from opening the page to the desktop
TIMEOUT = 120.0
POLL = 0.05

# The stages of the page's start: (name, from the timing mark, to the timing mark).
STAGES = [("downloads", None, "downloaded"),
          ("emulator start", "downloaded", "emulator_loaded"),
          ("loader", "emulator_loaded", "first_byte"),
          ("kernel start-up", "first_byte", "last_line"),
          ("desktop drawn", "last_line", "desktop")]


def wait_for_desktop(page):
    """When the canvas first showed the desktop, in milliseconds since the page opened.

    The page notes each change of its canvas at the frame it happens. The canvas itself
    is read only once the machine has first waited for an interrupt after its start-up
    (the page's mark "compiling"), with the desktop drawn, and then only when a new change
    has been noted: reading all of it holds the page up for a tenth of a second or more,
    and would slow the drawing it measures."""
    deadline = time.monotonic() + TIMEOUT
    seen = None
    while time.monotonic() < deadline:
        waited = "compiling" in page.refresh()["timing"]
        changes = page.ask("changes")["changes"] if waited else []
        if changes and changes[-1] != seen:
            seen = changes[-1]
            screen = page.screen()
            if desktop_shown(screen):
                return page.first_shown(screen) or screen.taken
        if page.exit_status() is not None:
            break
        time.sleep(POLL)
    page.fail("the page did not show the desktop")


def page_start():
    """The page's timing marks, in milliseconds since it was opened; "desktop" is the
    frame in which the canvas first showed the desktop."""
    with Browser(WEB) as page:
        page.watch()
        page.wait_for_line(vostil.KERNEL_LOCATION)
        desktop = wait_for_desktop(page)
        return {**page.refresh()["timing"], "desktop": desktop}


def floor_folder(dest):
    """The page's folder with the floor kernel in the kernel's place."""
    for item in WEB.iterdir():
        if item.name != "vostil.elf":
            os.symlink(item.resolve(), dest / item.name)
    os.symlink(FLOOR_ELF.resolve(), dest / "vostil.elf")
    return dest


def floor_start(folder):
    """Milliseconds from opening the page to the floor kernel's byte."""
    with Browser(folder) as page:
        status = page.wait_for_status(lambda status: "first_byte" in status["timing"],
                                      "the floor kernel's byte")
        return status["timing"]["first_byte"]


def spread(values):
    return f"{min(values) / 1000:.2f}-{max(values) / 1000:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--runs", type=int, default=5, help="starts of each page")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every run")
    args = parser.parse_args()
    for needed in (WEB / "index.html", FLOOR_ELF):
        if not needed.exists():
            sys.exit(f"bench: {needed} is missing: run make floor web-files first")

    pages, floors = [], []
    with tempfile.TemporaryDirectory(prefix="vostil-floor-page-") as tmp:
        folder = floor_folder(Path(tmp))
        try:
            for _ in range(args.runs):
                pages.append(page_start())
                floors.append(floor_start(folder))
                if args.verbose:
                    print(f"web: run: page {pages[-1]}, floor {floors[-1]} ms")
        except (RuntimeError, AssertionError) as error:
            sys.exit(f"bench: {error}")

    page = statistics.median(run["desktop"] for run in pages)
    floor = statistics.median(floors)
    print(f"web: page open to the desktop {page / 1000:.2f} s (goal {GOAL:g} s; "
          f"{spread([run['desktop'] for run in pages])} s), the floor kernel's page "
          f"{floor / 1000:.2f} s ({spread(floors)} s): ratio {page / floor:.2f} "
          f"(goal {GOAL_RATIO:g}; medians of {args.runs} alternate runs)")
    parts = []
    for name, start, end in STAGES:
        part = statistics.median(run[end] - run.get(start, 0) for run in pages)
        parts.append(f"{name} {part / 1000:.2f} s")
    print(f"web: in the page (medians): {', '.join(parts)}")


if __name__ == "__main__":
    main()
