#!/usr/bin/python3
"""Idle benchmark: what the idle desktop costs the host, against a machine that only keeps time.

Boots the normal image and waits for its last start-up line and then for the processor
to halt: the main loop halts only once the desktop is drawn and nothing is queued. The
floor image (bench/floor/idle.S) runs the kernel's 100 Hz timer with a handler that only
acknowledges it, says one byte and halts between the ticks. For each,
the host CPU time QEMU uses over the same fixed stretch of wall time is taken; the two
run alternately with the same QEMU options, and the ratio of the medians is the result.

Usage: python3 -m bench.idle [--runs N] [--seconds S] [--verbose]
       (from the repository's root)
"""

import argparse
import os
import statistics
import sys
import time
from pathlib import Path

from harness.vostil import BOOT_TIMEOUT, KERNEL_LOCATION, Machine, QMPError

ROOT = Path(__file__).resolve().parents[1]
KERNEL_ISO = ROOT / "build" / "vostil.iso"
FLOOR_ISO = ROOT / "build" / "idle_floor.iso"
GOAL = 1.5
POLL = 0.002


def task_cpu_seconds(pid):
    """CPU seconds of the process's threads, summed from their schedstat (in ns).

    /proc/<pid>/stat counts utime and stime in clock ticks of 10 ms, and the floor
    uses little more than one of them in a few seconds: too coarse for a ratio.
    A thread that ends inside the stretch takes its time with it; QEMU's threads
    stay put while the guest idles.
    """
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # ended between the listing and the read
    return total / 1e9


def stat_cpu_seconds(pid):
    """utime + stime of the whole process from /proc/<pid>/stat."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def kernel_ready(machine):
    return any(KERNEL_LOCATION.search(line) for line in machine.lines())


def floor_ready(machine):
    return "I" in machine.log()


def idle_cpu(iso, ready, seconds):
    """(precise, coarse) CPU seconds QEMU uses over `seconds` of wall time once idle."""
    with Machine(iso=iso) as machine:
        deadline = time.monotonic() + BOOT_TIMEOUT
        while not ready(machine):
            if machine.exit_status() is not None:
                machine.fail(f"{iso.name}: QEMU exited before it was up")
            if time.monotonic() >= deadline:
                machine.fail(f"{iso.name}: not up within {BOOT_TIMEOUT:g} s")
            time.sleep(POLL)
        machine.wait_for_registers(lambda r: r.get("HLT") == 1, "halted", BOOT_TIMEOUT)
        pid = machine.process.pid
        precise, coarse = task_cpu_seconds(pid), stat_cpu_seconds(pid)
        time.sleep(seconds)  # the stretch being measured, not a wait for the guest
        return task_cpu_seconds(pid) - precise, stat_cpu_seconds(pid) - coarse


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--runs", type=int, default=5, help="runs of each image")
    parser.add_argument("-s", "--seconds", type=float, default=3.0, help="the idle stretch")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every run")
    args = parser.parse_args()
    if args.runs < 1 or args.seconds <= 0:
        parser.error("--runs must be at least 1 and --seconds positive")

    for iso in (KERNEL_ISO, FLOOR_ISO):
        if not iso.exists():
            sys.exit(f"bench: {iso} is missing: run make iso floor first")

    kernel, floor = [], []
    try:
        for run in range(args.runs):
            kernel.append(idle_cpu(KERNEL_ISO, kernel_ready, args.seconds))
            floor.append(idle_cpu(FLOOR_ISO, floor_ready, args.seconds))
            if args.verbose:
                print(f"run {run + 1}: desktop {kernel[-1][0]:.4f} s "
                      f"(stat {kernel[-1][1]:.2f}), floor {floor[-1][0]:.4f} s "
                      f"(stat {floor[-1][1]:.2f})")
    except (AssertionError, OSError, QMPError) as error:
        sys.exit(f"bench: {error}")

    kernel_s = statistics.median(cpu for cpu, _ in kernel)
    floor_s = statistics.median(cpu for cpu, _ in floor)
    print(f"idle: desktop {kernel_s:.3f} s of host CPU, floor (the same 100 Hz timer, a "
          f"handler that only acknowledges it) {floor_s:.3f} s, over {args.seconds:g} s "
          f"(median of {args.runs}): ratio {kernel_s / floor_s:.2f} of CPU seconds "
          f"(goal <= {GOAL:.1f})")


if __name__ == "__main__":
    main()
