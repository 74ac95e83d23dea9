"""The start-up log, under QEMU and under Bochs."""

from harness import vostil


def test_startup_log(booted):
    values = vostil.match_log(booted.lines(), vostil.startup_log(vostil.KERNEL_ELF))
    assert values["loader"].startswith("GRUB ")
    assert values["fb"] == "fd000000"
    assert int(values["lower"]) == 639
    # GRUB reports what lies above 1 MiB, less what the firmware keeps.
    assert 120 * 1024 <= int(values["upper"]) < 128 * 1024


def test_idles_after_startup(booted):
    booted.wait_for_registers(
        lambda r: r["HLT"] == 1 and r["EFL"] & vostil.EFLAGS_IF,
        "halted with interrupts enabled")
    assert booted.lines()[-1].startswith("Kernel location:")


def test_startup_log_under_bochs(machines):
    bochs = machines(vostil.Bochs, iso=vostil.ISO)
    bochs.wait_for_line(vostil.KERNEL_LOCATION)
    # The frame buffer address and the memory sizes are Bochs' own: the format is checked.
    values = vostil.match_log(bochs.lines(), vostil.startup_log(vostil.KERNEL_ELF))
    assert values["loader"].startswith("GRUB ")
