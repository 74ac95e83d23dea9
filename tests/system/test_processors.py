"""The oldest processors the system runs on: a 486 and a first Pentium, which lack the
instructions the i686 brought (conditional moves, long NOPs, the time-stamp counter
among them). The images must contain none of those, and the machines must boot to the
desktop."""

import re
import subprocess

import pytest

from harness import vostil
from harness.desktop import BLACK, GREY, desktop_ready, settled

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


def symbols(elf):
    """(name, value, size, type) of every defined symbol of the image."""
    out = subprocess.run(["readelf", "-sW", str(elf)],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[0][:-1].isdigit() and fields[6] != "UND":
            yield fields[7], int(fields[1], 16), int(fields[2], 0), fields[3]


def code_ranges(elf):
    """(start, end) of every stretch of the image that holds instructions: the text
    section from the end of the Multiboot header to the start of the constants, which
    share the section (the linker script marks both places), and every other
    executable section whole. The entry points written in assembly are in there,
    though the symbol table gives them no size."""
    marks = {name: value for name, value, _, _ in symbols(elf)
             if name in ("krn_link_code_start", "krn_link_code_end")}
    assert len(marks) == 2, f"the image marks no code range: {marks}"
    out = subprocess.run(["readelf", "-SW", str(elf)],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        found = re.match(r"^\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+"
                         r"([0-9a-f]+)\s+[0-9a-f]+\s+(\S*)", line)
        if not found or "X" not in found.group(4):
            continue
        start, size = int(found.group(2), 16), int(found.group(3), 16)
        if found.group(1) == ".text":
            assert start <= marks["krn_link_code_start"] <= marks["krn_link_code_end"] \
                <= start + size
            yield marks["krn_link_code_start"], marks["krn_link_code_end"]
        else:
            yield start, start + size


def instructions(elf):
    """(address, instruction text) of every instruction of the image."""
    for start, end in code_ranges(elf):
        out = subprocess.run(["objdump", "-d", "--no-show-raw-insn",
                              f"--start-address={start:#x}", f"--stop-address={end:#x}",
                              str(elf)], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            found = re.match(r"^\s+([0-9a-f]+):\s+(\S.*)$", line)
            if found:
                yield int(found.group(1), 16), found.group(2)


@pytest.mark.parametrize("elf", [vostil.KERNEL_ELF, vostil.PROBE_ELF], ids=["system", "probe"])
def test_images_use_no_instruction_beyond_the_486(elf):
    found = list(instructions(elf))
    read = {addr for addr, _ in found}
    # Every function, the entry point and the interrupt stubs among them, was read
    # from its first byte on.
    entries = {name: value for name, value, _, kind in symbols(elf) if kind == "FUNC"}
    assert "krn_core_entry" in entries and "krn_core_isr_0" in entries
    unread = sorted(name for name, value in entries.items() if value not in read)
    assert not unread, f"{len(unread)} functions not read, the first: {unread[:5]}"
    beyond = [f"{addr:08x} {name}" for addr, name in found if BEYOND_486.search(name)]
    assert not beyond, f"{len(beyond)} instructions a 486 lacks, the first: {beyond[:5]}"


@pytest.mark.parametrize("args", MACHINES.values(), ids=MACHINES.keys())
def test_boots_to_the_desktop(machines, args):
    machine = machines(iso=vostil.ISO, extra_args=args)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.KERNEL_ELF))
    screen = settled(machine, desktop_ready, "the desktop and the launcher")
    assert screen.colors(736, 0, 1, 577) == {BLACK}
    assert screen.colors(0, 577, 736, 23) == {GREY}
