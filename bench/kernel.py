#!/usr/bin/python3
"""Kernel benchmark: exact guest instruction counts of the system's own operations.

Boots the benchmark build (build/bench.elf: the kernel with bench/kernel/ in place of
the main loop) with QEMU's own loader under instruction counting: with
`-icount shift=0` the time-stamp counter the build reads advances by one for each
guest instruction, and `sleep=off` with a clock that follows the virtual time makes
every run the same. After each operation the build also writes a hash of the
screen's pixels, which no optimisation may change (--pixels shows them). Each operation is set against its floor, the same bytes written
by one `rep stosd` or copied by one `rep movsd`, counted the same way. Two runs are
made and compared: the counts must be identical.

Usage: python3 -m bench.kernel [--runs N] [--pixels]
       (from the repository's root)
"""

import argparse
import subprocess
import sys
import tempfile
from pathlib import Path

from harness.vostil import qemu_command

ROOT = Path(__file__).resolve().parents[1]
BENCH_ELF = ROOT / "build" / "bench.elf"
TIMEOUT = 120.0


def run_once():
    """The result and cost lines of one run, as the kernel wrote them."""
    with tempfile.TemporaryDirectory(prefix="vostil-bench-") as tmp:
        log_path = Path(tmp) / "debugcon.log"
        command = qemu_command(["-kernel", str(BENCH_ELF)], log_path, [
            "-icount", "shift=0,sleep=off",
            "-rtc", "base=2026-06-15T12:00:00,clock=vm",
            "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"])
        try:
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            sys.exit(f"bench: {BENCH_ELF.name} did not finish within {TIMEOUT:g} s")
        log = log_path.read_text(errors="replace")
    lines = log.splitlines()
    if "Bench: done" not in lines:
        sys.exit(f"bench: {BENCH_ELF.name} stopped before its end; its log:\n{log}")
    return [line for line in lines
            if line.startswith(("Bench: ", "Cost: ", "Pixels: ")) and "|" in line]


def show_result(line):
    what, work, floor, floor_name, goal = line[len("Bench: "):].rsplit("|", 4)
    work, floor, goal = int(work), int(floor), int(goal)
    text = f"{what:<62} {work:>10,} instructions {work / floor:7.2f} x {floor_name}"
    if goal:
        text += f" (goal <= {goal / 100:.1f})"
    print(text)


def show_cost(line):
    path, per_call, per_row, per_unit, unit = line[len("Cost: "):].rsplit("|", 4)
    per_row = int(per_row)
    row = f" + {per_row / 100:.1f} per row" if per_row else ""
    print(f"cost of {path}: {int(per_call) / 100:.1f} per call{row} "
          f"+ {int(per_unit) / 100:.2f} per {unit}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--runs", type=int, default=2, help="runs to compare")
    parser.add_argument("-p", "--pixels", action="store_true",
                        help="print the hash of the pixels after each operation")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not BENCH_ELF.exists():
        sys.exit(f"bench: {BENCH_ELF} is missing: run make {BENCH_ELF.relative_to(ROOT)} first")

    runs = [run_once() for _ in range(args.runs)]
    for line in runs[0]:
        if line.startswith("Bench: "):
            show_result(line)
        elif line.startswith("Cost: "):
            show_cost(line)
        elif args.pixels:
            print(line)
    differing = [i + 2 for i, other in enumerate(runs[1:]) if other != runs[0]]
    if differing:
        sys.exit(f"kernel: run {differing[0]} counted differently from run 1")
    counts = sum(1 for line in runs[0] if not line.startswith("Pixels: "))
    print(f"kernel: {counts} counts and the pixels after each, identical over {args.runs} runs")


if __name__ == "__main__":
    main()
