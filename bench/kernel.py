#!/usr/bin/python3
"""Kernel benchmark: exact guest instruction counts of the system's own operations.

Boots the benchmark build (build/bench.elf: the kernel with bench/kernel/ in place of
the main loop) with QEMU's own loader under instruction counting: with
`-icount shift=0` the time-stamp counter the build reads advances by one for each
guest instruction, and `sleep=off` with a clock that follows the virtual time makes
every run the same. After each operation the build also writes a hash of the
screen's pixels, which no optimisation may change (--pixels shows them).

Each operation is counted with the flush that shows it and set against its floors, the
same bytes written by one `rep stosd` or copied by one `rep movsd`, counted the same
way: the drawing it does, then its dirty rectangle copied; its dirty rectangles alone;
the bytes that actually change on the display (the build compares the display's memory
before and after). Beside them the bytes written to the display, which the build counts
at the display's slots. The whole benchmark runs on the 8-bit display and again on a
32-bit display of the build's own memory ("display=32"); once more each without the
counting of bytes ("watch=off"), which must count the same instructions: the bytes are
counted outside the counts. The runs of each kind are compared: identical.

Usage: python3 -m bench.kernel [--runs N] [--pixels]
       (from the repository's root)
"""

import argparse
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from harness.vostil import qemu_command

ROOT = Path(__file__).resolve().parents[1]
BENCH_ELF = ROOT / "build" / "bench.elf"
TIMEOUT = 240.0
WRITTEN_GOAL = 1.1  # bytes written to a direct-colour display per byte that changes
DIRECT = "display=32"
UNWATCHED = "watch=off"


def run_once(append):
    """The result, cost and pixel lines of one run, as the kernel wrote them."""
    with tempfile.TemporaryDirectory(prefix="vostil-bench-") as tmp:
        log_path = Path(tmp) / "debugcon.log"
        command = qemu_command(["-kernel", str(BENCH_ELF), "-append", append], log_path, [
            "-icount", "shift=0,sleep=off",
            "-rtc", "base=2026-06-15T12:00:00,clock=vm",
            "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"])
        try:
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            sys.exit(f"bench: {BENCH_ELF.name} ({append or 'default'}) did not finish "
                     f"within {TIMEOUT:g} s")
        log = log_path.read_text(errors="replace")
    lines = log.splitlines()
    if "Bench: done" not in lines:
        sys.exit(f"bench: {BENCH_ELF.name} ({append or 'default'}) stopped before its end; "
                 f"its log:\n{log}")
    return [line for line in lines
            if line.startswith(("Bench: ", "Cost: ", "Operation: ", "Pixels: ")) and "|" in line]


def fields(line, count):
    kind, rest = line.split(": ", 1)
    return kind, rest.rsplit("|", count)


def ratio(work, floor):
    return f"{work / floor:7.2f} x" if floor else "      - x"


def show_result(line):
    _, (what, work, floor, floor_name, goal) = fields(line, 4)
    work, floor, goal = int(work), int(floor), int(goal)
    text = f"{what:<62} {work:>10,} instructions {ratio(work, floor)} {floor_name}"
    if goal:
        text += f" (goal <= {goal / 100:.1f})"
    print(text)


def show_cost(line):
    _, (path, per_call, per_row, per_unit, unit) = fields(line, 4)
    per_row = int(per_row)
    row = f" + {per_row / 100:.1f} per row" if per_row else ""
    print(f"cost of {path}: {int(per_call) / 100:.1f} per call{row} "
          f"+ {int(per_unit) / 100:.2f} per {unit}")


def operation(line):
    """An operation's figures from its line, by name."""
    _, values = fields(line, 11)
    what, floor_name = values[0], values[4]
    (work, flush, floor, _, goal, flush_goal, dirty, dirty_floor, changed, changed_floor,
     written) = [int(v) if i != 3 else v for i, v in enumerate(values[1:])]
    return dict(what=what, total=work + flush, flush=flush, floor=floor, floor_name=floor_name,
                goal=goal, flush_goal=flush_goal, dirty=dirty, dirty_floor=dirty_floor,
                changed=changed, changed_floor=changed_floor, written=written)


INDENT = " " * 11


def written_text(op):
    if op["changed"] == 0:
        return f"{op['written']:>11,} bytes written, where no byte changes"
    return (f"{op['written']:>11,} bytes written, {op['written'] / op['changed']:.2f} x the "
            f"{op['changed']:,} bytes that change")


def show_operation(op, direct, goals):
    """Prints an operation on the 8-bit display and on the 32-bit one; notes its goals."""
    goal = f" (goal <= {op['goal'] / 100:.1f})" if op["goal"] else ""
    drawing = (f"{op['floor_name']}, then rep movsd of its dirty rectangles"
               if op["floor"] else "rep movsd of its dirty rectangles")
    print(op["what"])
    print(f"    8-bit  {op['total']:>11,} instructions, {op['flush']:,} of them its flushes")
    print(f"{INDENT}{ratio(op['total'], op['floor'] + op['dirty_floor']):>11} {drawing}{goal}")
    print(f"{INDENT}{ratio(op['total'], op['dirty_floor']):>11} rep movsd of the "
          f"{op['dirty']:,} bytes its dirty rectangles cover")
    print(f"{INDENT}{ratio(op['total'], op['changed_floor']):>11} rep movsd of the "
          f"{op['changed']:,} bytes that change on the display")
    print(f"{INDENT}{written_text(op)}")
    if direct is None:
        print("    32-bit: missing from its run")
        return
    flush_ratio = direct["flush"] / op["flush"] if op["flush"] else 0
    flush_goal = ""
    if op["flush_goal"]:
        flush_goal = f" (goal <= {op['flush_goal'] / 100:.1f})"
        goals.append((f"the 32-bit flush of \"{op['what']}\" against the 8-bit flush",
                      flush_ratio, op["flush_goal"] / 100))
    print(f"    32-bit {direct['total']:>11,} instructions, {direct['flush']:,} of them its "
          f"flushes: {flush_ratio:.2f} x the 8-bit flushes{flush_goal}")
    print(f"{INDENT}{written_text(direct)} (goal <= {WRITTEN_GOAL:.1f})")
    written_ratio = direct["written"] / direct["changed"] if direct["changed"] else (
        0 if direct["written"] == 0 else float("inf"))
    goals.append((f"bytes written to the 32-bit display by \"{op['what']}\" against those "
                  f"that change", written_ratio, WRITTEN_GOAL))


def instructions(lines):
    """The lines' instruction counts and pixels, without the bytes."""
    counts = []
    for line in lines:
        if line.startswith("Operation: "):
            counts.append(line.rsplit("|", 5)[0])  # up to the bytes' figures
        else:
            counts.append(line)
    return counts


def compare(kind, runs):
    differing = [i + 2 for i, other in enumerate(runs[1:]) if other != runs[0]]
    if differing:
        sys.exit(f"kernel: {kind}: run {differing[0]} counted differently from run 1")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--runs", type=int, default=2, help="runs of each kind to compare")
    parser.add_argument("-p", "--pixels", action="store_true",
                        help="print the hash of the pixels after each operation")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not BENCH_ELF.exists():
        sys.exit(f"bench: {BENCH_ELF} is missing: run make {BENCH_ELF.relative_to(ROOT)} first")

    kinds = [""] * args.runs + [DIRECT] * args.runs + [UNWATCHED, f"{DIRECT} {UNWATCHED}"]
    with ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(run_once, kinds))
    indexed, direct = results[:args.runs], results[args.runs:2 * args.runs]
    compare("8-bit display", indexed)
    compare("32-bit display", direct)
    for kind, watched, unwatched in ((UNWATCHED, indexed[0], results[-2]),
                                     (f"{DIRECT} {UNWATCHED}", direct[0], results[-1])):
        if instructions(watched) != instructions(unwatched):
            sys.exit(f"kernel: the run with {kind} counted differently: the counting of "
                     f"bytes is not outside the counts")

    direct_ops = {operation(line)["what"]: operation(line)
                  for line in direct[0] if line.startswith("Operation: ")}
    goals = []
    for line in indexed[0]:
        if line.startswith("Bench: "):
            show_result(line)
        elif line.startswith("Cost: "):
            show_cost(line)
        elif line.startswith("Operation: "):
            op = operation(line)
            show_operation(op, direct_ops.get(op["what"]), goals)
        elif args.pixels:
            print(line)
    if args.pixels:
        for line in direct[0]:
            if line.startswith("Pixels: "):
                print(f"32-bit {line}")

    missed = [(what, value, goal) for what, value, goal in goals if value > goal]
    print(f"goals: {len(goals) - len(missed)} of {len(goals)} met")
    for what, value, goal in missed:
        print(f"    not met: {what}: {value:.2f} (goal <= {goal:.1f})")
    counts = sum(1 for line in indexed[0] if not line.startswith("Pixels: "))
    print(f"kernel: {counts} counts and the pixels after each, identical over {args.runs} runs "
          f"on each display and without the counting of bytes")


if __name__ == "__main__":
    main()
