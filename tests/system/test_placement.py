"""Registers placed below 4 GiB on a real firmware's machine: OVMF puts the 64-bit BAR of
QEMU's xHCI controller above 4 GiB, on the PC (i440FX) and the q35 alike. The system
moves it to a place that QEMU's own view of the bus (the monitor's "info pci") and the
loader's memory map confirm: below 4 GiB, aligned to its size, clear of every other
BAR, of memory and of the q35's configuration window; and the keyboard behind it
restarts the machine."""

import re
import struct
import time

import pytest

from harness import vostil

XHCI = ("-device", "qemu-xhci,id=xhci", "-device", "usb-kbd")
BAR = re.compile(r"BAR\d+: (?:32|64) bit (?:prefetchable )?memory at (0x[0-9a-f]+) "
                 r"\[(0x[0-9a-f]+)\]")
Q35_CONFIG_WINDOW = (0xB0000000, 0xC0000000)
FIXED_DEVICES = 0xFEC00000
UEFI_TIMEOUT = 120.0  # the firmware alone takes a while under TCG


def memory_bars(machine):
    """(start, end, is the xHCI) of every assigned memory BAR, from QEMU's monitor."""
    bars, device = [], None
    for line in machine.hmp("info pci").splitlines():
        if line.strip().startswith(("USB controller", "Host bridge", "VGA", "Display", "ISA",
                                    "IDE", "SMBus", "SATA", "Bridge", "Class")):
            device = line.strip()
        found = BAR.search(line)
        if found and found.group(1) != "0xffffffffffffffff":
            start, last = int(found.group(1), 16), int(found.group(2), 16)
            bars.append((start, last + 1, "1b36:000d" in (device or "")))
    return bars


def xhci_bar(machine):
    return next(((start, end) for start, end, is_xhci in memory_bars(machine) if is_xhci), None)


def memory_map(machine):
    """(start, end) of every range of the loader's memory map, read where the kernel's
    pointer to the boot information leads."""
    pointer = vostil.symbol(vostil.KERNEL_ELF, "krn_core_mboot_info").addr
    info = struct.unpack("<I", machine.read_memory(pointer, 4))[0]
    flags, = struct.unpack_from("<I", machine.read_memory(info, 4))
    assert flags & (1 << 6), "the loader gave a memory map"
    length, address = struct.unpack("<II", machine.read_memory(info + 44, 8))
    entries, at, raw = [], 0, machine.read_memory(address, length)
    while at + 24 <= length:
        size, base, size_bytes, _ = struct.unpack_from("<IQQI", raw, at)
        entries.append((base, base + size_bytes))
        at += size + 4
    return entries


# With the firmware's framebuffer alone, no other BAR lies below 4 GiB: the place is found
# above memory, by the memory map.
@pytest.mark.parametrize("chipset, display", [("pc", vostil.STD_VGA), ("q35", vostil.STD_VGA),
                                              ("pc", ("-vga", "none", "-device", "ramfb"))],
                         ids=["pc", "q35", "pc-ramfb"])
def test_registers_from_above_4gib_are_placed_clear_of_everything(machines, chipset, display):
    machine = machines(iso=vostil.ISO, binary=vostil.QEMU_UEFI, firmware=vostil.OVMF,
                       display=display, extra_args=["-machine", chipset, *XHCI])
    # What the firmware chose, seen before the kernel starts.
    deadline = time.monotonic() + UEFI_TIMEOUT
    while (bar := xhci_bar(machine)) is None or bar[0] < 1 << 32:
        assert not machine.lines(), f"the kernel started first; the BAR was at {bar}"
        assert time.monotonic() < deadline, "the firmware never placed the BAR"
        time.sleep(0.05)
    assert machine.wait_for_line(re.compile(r"^USB input: "), timeout=UEFI_TIMEOUT) \
        == "USB input: keyboard"

    start, end = xhci_bar(machine)
    size = end - start
    assert end <= FIXED_DEVICES and start % size == 0, f"{start:#x}-{end:#x}"
    others = [(s, e) for s, e, is_xhci in memory_bars(machine) if not is_xhci]
    for s, e in others + memory_map(machine) + ([Q35_CONFIG_WINDOW] if chipset == "q35" else []):
        assert e <= start or end <= s, f"{start:#x}-{end:#x} overlaps {s:#x}-{e:#x}"

    machine.send_key("delete", "ctrl", "alt")
    assert machine.wait_exit() == 0
    assert machine.wait_event("SHUTDOWN")["data"]["reason"] == "guest-reset"
