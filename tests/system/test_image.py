"""The built kernel image: its Multiboot header and its memory layout."""

import struct
import subprocess

from harness import vostil

ELF = vostil.KERNEL_ELF


def sym(name):
    return vostil.symbol(ELF, name).addr


def read_elf():
    """The entry point and the loadable segments (physical address, file bytes)."""
    data = ELF.read_bytes()
    assert data[:6] == b"\x7fELF\x01\x01", "not a 32-bit little-endian ELF file"
    entry, phoff = struct.unpack_from("<2I", data, 24)
    phentsize, phnum = struct.unpack_from("<2H", data, 42)
    segments = []
    for i in range(phnum):
        kind, offset, _, paddr, filesz, _, _, _ = struct.unpack_from(
            "<8I", data, phoff + i * phentsize)
        if kind == 1:  # PT_LOAD
            segments.append((paddr, data[offset:offset + filesz]))
    return entry, segments


def test_grub_sees_multiboot():
    result = subprocess.run(["grub-file", "--is-x86-multiboot", str(ELF)])
    assert result.returncode == 0


def test_multiboot_header_at_load_address():
    _, segments = read_elf()
    first = [data for paddr, data in segments if paddr == vostil.LOAD_ADDRESS]
    assert first, f"no segment loads at {vostil.LOAD_ADDRESS:#x}"
    assert struct.unpack_from("<12I", first[0]) == (
        0x1BADB002, 0x00000007, 0xE4524FF7,  # magic, flags (memory info, video), checksum
        0, 0, 0, 0, 0,                       # addresses: the ELF headers say them
        0, 800, 600, 8)                      # linear frame buffer, 800x600x8


def test_entry_point():
    entry, _ = read_elf()
    assert entry == sym("krn_core_entry")


def test_layout():
    assert sym("krn_link_start") == sym("krn_link_text_start") == vostil.LOAD_ADDRESS
    assert sym("krn_link_bss_start") % 4096 == 0
    assert sym("krn_core_stack_end") - sym("krn_core_stack") == 65536
    assert sym("krn_core_stack_end") == sym("krn_core_idt")
    assert sym("krn_core_idt") + 512 == sym("krn_link_end") == sym("krn_link_bss_end")


def test_stack_and_idt_are_last():
    # Nothing may lie in the stack, the table or above them: an overflow there would
    # go unnoticed.
    stack = sym("krn_core_stack")
    ours = {"krn_core_stack", "krn_core_stack_end", "krn_core_idt"}
    in_the_way = [s.name for s in vostil.symbols(ELF).values()
                  if s.kind in "bB" and s.name not in ours and not s.name.startswith("krn_link_")
                  and s.addr + s.size > stack]
    assert in_the_way == []
