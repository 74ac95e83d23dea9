"""The oldest processors the system runs on: a 486 and a first Pentium, which lack the
instructions the i686 brought (conditional moves, long NOPs, the time-stamp counter
among them). The images must contain none of those, and the machines must boot to the
desktop."""

import bisect
import re
import subprocess

import pytest

import vostil
from desktop import BLACK, GREY, desktop_ready, settled

MACHINES = {
    "486": ["-cpu", "486"],
    "pentium": ["-cpu", "pentium"],
    "isapc": ["-machine", "isapc"],
}

# Mnemonics a 486 does not know, as objdump spells them. cpuid and the
# 8-byte compare-exchange came later than the first 486s; the others are
# Pentium or Pentium Pro instructions, or later still. MMX and SSE show by
# their registers.
BEYOND_486 = re.compile(
    r"^(cmov\w+|fcmov\w+|fu?comip?|rdtsc|rdpmc|rdmsr|wrmsr|cpuid|cmpxchg8b|"
    r"sysenter|sysexit|nop[lw]|movbe|rdrand|popcnt|lzcnt|tzcnt)\b|%x?mm\d")


def functions(elf):
    """(start, end) of every function in the image: its constants share the code's
    section, and disassembled they would look like instructions."""
    out = subprocess.run(["readelf", "-sW", str(elf)],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[3] == "FUNC" and fields[6] != "UND":
            start = int(fields[1], 16)
            yield start, start + int(fields[2], 0)


def instructions(elf):
    """(address, instruction text) of every instruction inside a function."""
    ranges = sorted(functions(elf))
    starts = [start for start, _ in ranges]
    out = subprocess.run(["objdump", "-d", "--no-show-raw-insn", str(elf)],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        found = re.match(r"^\s+([0-9a-f]+):\s+(\S.*)$", line)
        if found:
            addr = int(found.group(1), 16)
            i = bisect.bisect_right(starts, addr) - 1
            if i >= 0 and addr < ranges[i][1]:
                yield addr, found.group(2)


@pytest.mark.parametrize("elf", [vostil.KERNEL_ELF, vostil.PROBE_ELF], ids=["system", "probe"])
def test_images_use_no_instruction_beyond_the_486(elf):
    beyond = [f"{addr:08x} {name}" for addr, name in instructions(elf) if BEYOND_486.search(name)]
    assert not beyond, f"{len(beyond)} instructions a 486 lacks, the first: {beyond[:5]}"


@pytest.mark.parametrize("args", MACHINES.values(), ids=MACHINES.keys())
def test_boots_to_the_desktop(machines, args):
    machine = machines(iso=vostil.ISO, extra_args=args)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.KERNEL_ELF))
    screen = settled(machine, desktop_ready, "the desktop and the launcher")
    assert screen.colors(736, 0, 1, 577) == {BLACK}
    assert screen.colors(0, 577, 736, 23) == {GREY}
