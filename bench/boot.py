#!/usr/bin/python3
"""Boot benchmark: how much the kernel's start-up adds to the bare cost of booting.

Times the normal image from starting QEMU to its last start-up line, and the floor
image (GRUB loading a kernel that only writes 'F' and ends QEMU) to that 'F' or to
QEMU's exit. Both run alternately with the same QEMU options, so that a slower or
busier machine slows both alike; the ratio of the medians is the result.

Beside it, the direct start: QEMU's own loader starting the kernel file, which then
sets its display mode itself, timed to the same last line against the ISO's boot.

Usage: python3 -m bench.boot [--runs N] [--verbose]
       (from the repository's root)
"""

import argparse
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from harness.vostil import qemu_command

ROOT = Path(__file__).resolve().parents[1]
KERNEL_ISO = ROOT / "build" / "vostil.iso"
KERNEL_ELF = ROOT / "build" / "vostil.elf"
FLOOR_ISO = ROOT / "build" / "floor.iso"
GOAL = 1.10
TIMEOUT = 60.0
POLL = 0.001


def boot_command(image, log_path):
    # The system tests' options, plus the exit device that the floor image uses. An ISO
    # boots through GRUB, a kernel file through QEMU's own loader.
    boot = ["-kernel", str(image)] if image.suffix == ".elf" else ["-cdrom", str(image)]
    return qemu_command(boot, log_path, ["-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"])


def kernel_ready(log):
    # Its last start-up line, complete: the bytes arrive one at a time.
    return any(line.startswith(b"Kernel location:") for line in log.split(b"\n")[:-1])


def floor_ready(log):
    return b"F" in log


def boot_time(image, ready):
    """Seconds from starting QEMU until ready(log) holds or QEMU ends by itself."""
    with tempfile.TemporaryDirectory(prefix="vostil-bench-") as tmp:
        log_path = Path(tmp) / "debugcon.log"
        start = time.perf_counter()
        qemu = subprocess.Popen(boot_command(image, log_path), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            while True:
                exited = qemu.poll() is not None
                log = log_path.read_bytes() if log_path.exists() else b""
                if ready(log) or (exited and ready is floor_ready):
                    return time.perf_counter() - start
                if exited:
                    raise RuntimeError(f"{image.name}: QEMU exited ({qemu.returncode}) "
                                       f"before booting; log: {log!r}; "
                                       f"{qemu.stderr.read().decode(errors='replace')}")
                if time.perf_counter() - start > TIMEOUT:
                    raise RuntimeError(f"{image.name}: not booted within {TIMEOUT:g} s; "
                                       f"log: {log!r}")
                time.sleep(POLL)
        finally:
            if qemu.poll() is None:
                qemu.kill()
            qemu.wait()
            qemu.stderr.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-n", "--runs", type=int, default=7, help="boots of each image")
    parser.add_argument("-v", "--verbose", action="store_true", help="print every boot")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    for image in (KERNEL_ISO, KERNEL_ELF, FLOOR_ISO):
        if not image.exists():
            sys.exit(f"bench: {image} is missing: run make iso floor first")

    kernel, direct, floor = [], [], []
    try:
        for run in range(args.runs):
            kernel.append(boot_time(KERNEL_ISO, kernel_ready))
            direct.append(boot_time(KERNEL_ELF, kernel_ready))
            floor.append(boot_time(FLOOR_ISO, floor_ready))
            if args.verbose:
                print(f"run {run + 1}: kernel {kernel[-1]:.3f} s, direct {direct[-1]:.3f} s, "
                      f"floor {floor[-1]:.3f} s")
    except RuntimeError as error:
        sys.exit(f"bench: {error}")

    kernel_s, floor_s = statistics.median(kernel), statistics.median(floor)
    direct_s = statistics.median(direct)
    print(f"boot: kernel {kernel_s:.2f} s, floor {floor_s:.2f} s (median of {args.runs}), "
          f"ratio {kernel_s / floor_s:.2f} (goal <= {GOAL:.2f})")
    print(f"boot: direct start {direct_s:.2f} s, ratio to the ISO's boot "
          f"{direct_s / kernel_s:.2f} (median of {args.runs})")


if __name__ == "__main__":
    main()
