"""The display whoever sets it up: the designed colours under the LGPL VGA BIOS, a mode the
system sets itself under QEMU's own loader, and a machine without a display, where the
system says so, runs on unseen and writes nothing where a framebuffer would be."""

import struct
import subprocess
import time

import pytest

from harness import vostil
from harness.desktop import (AMBER, CYAN, GREY, Pointer, framed_at, open_app, pointer_at, settled,
                             title_bar)
from test_about_clock import ABOUT

LGPL_VGA_BIOS = ["-vga", "none", "-device", "VGA,romfile=/usr/share/vgabios/vgabios.bin"]
NO_DISPLAY = ["-vga", "none"]

CONVENTIONAL_MEMORY = 639 * 1024  # what the BIOS reports below the EBDA


def desktop_shown(screen):
    """The desktop at boot: cyan with the pointer in the middle, the launcher's face and
    the status bar grey."""
    return (pointer_at(screen, 400, 300) and screen.colors(0, 0, 736, 300) == {CYAN}
            and screen.colors(0, 320, 736, 256) == {CYAN}
            and screen.colors(737, 0, 7, 576) == {GREY}  # left of the launcher's icons
            and screen.colors(0, 578, 736, 2) == {GREY})  # the status bar above its text


def test_designed_colours_under_the_lgpl_vga_bios(machines):
    # That BIOS leaves other colours than the VGA default after GRUB's mode switch.
    machine = machines(iso=vostil.ISO, extra_args=LGPL_VGA_BIOS)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    screen = settled(machine, desktop_shown, "the desktop in its designed colours")
    assert screen.colors(400, 300, 11, 15) == {(0, 0, 0), (255, 255, 255), CYAN}


def test_direct_start_sets_its_own_mode(machines):
    machine = machines(kernel=vostil.KERNEL_ELF)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    values = vostil.match_log(machine.lines(),
                              vostil.startup_log(vostil.KERNEL_ELF, video=vostil.SYSTEM))
    assert values["loader"] == "qemu"
    assert values["fb"] == "fd000000"  # the standard VGA's memory BAR
    assert (values["vbe"], values["pci"]) == ("b0c5", "00:02.0")

    settled(machine, desktop_shown, "the desktop")
    open_app(machine, Pointer(machine), "app_about")
    screen = settled(machine, lambda s: framed_at(s, ABOUT) and title_bar(s, ABOUT) == AMBER,
                     "About's window, active")
    assert screen.pixel(ABOUT[0] + 10, ABOUT[1] + 40) == GREY


def test_grub_kept_in_text_mode_leaves_the_mode_to_the_system(machines, tmp_path):
    # GRUB hands over its text screen as the framebuffer (EGA text, 80x25).
    boot = tmp_path / "iso" / "boot"
    (boot / "grub").mkdir(parents=True)
    (boot / "kernel.elf").write_bytes(vostil.KERNEL_ELF.read_bytes())
    (boot / "grub" / "grub.cfg").write_text(
        'set timeout=0\nmenuentry "VostilOS/32" {\n'
        '\tmultiboot /boot/kernel.elf\n\tset gfxpayload=text\n}\n')
    iso = tmp_path / "text.iso"
    subprocess.run(["grub-mkrescue", "-d", "/usr/lib/grub/i386-pc", "-o", str(iso),
                    str(tmp_path / "iso")], check=True, capture_output=True)

    machine = machines(iso=iso)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    values = vostil.match_log(machine.lines(),
                              vostil.startup_log(vostil.KERNEL_ELF, video=vostil.SYSTEM))
    assert values["loader"].startswith("GRUB ")
    settled(machine, desktop_shown, "the desktop")


# --- Without a display -----------------------------------------------------------------

def wait_until(machine, predicate, what, timeout=vostil.INPUT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() >= deadline:
            machine.fail(f"not {what} within {timeout:g} s")
        time.sleep(0.01)


class BlindPointer:
    """Moves the pointer by what the system itself records, with no screen to look at."""

    def __init__(self, machine, elf):
        self.machine = machine
        self.rect = vostil.symbol(elf, "gui_pointer_rect").addr

    def position(self):
        return struct.unpack("<2i", self.machine.read_memory(self.rect, 8))

    def move_to(self, x, y):
        while (here := self.position()) != (x, y):
            step = (max(-127, min(127, x - here[0])), max(-127, min(127, y - here[1])))
            goal = (here[0] + step[0], here[1] + step[1])
            self.machine.mouse_move(*step, wait=lambda: wait_until(
                self.machine, lambda: self.position() == goal, f"the pointer at {goal}"))


def back_buffer_pixel(machine, elf, x, y):
    return machine.read_memory(vostil.symbol(elf, "gui_fb_pixels").addr + y * 800 + x, 1)[0]


def interrupt_vectors_intact(low_memory):
    """Each real-mode vector is null or points into the BIOS (segment C000 or above), as
    the firmware left them; pixels copied over them would not."""
    vectors = struct.unpack_from("<256I", low_memory)
    return all(v == 0 or v >> 16 >= 0xC000 for v in vectors)


@pytest.mark.parametrize("boot", ["iso", "kernel"])
def test_without_a_display_it_says_so_and_writes_nothing(machines, boot):
    image = {"iso": vostil.ISO, "kernel": vostil.KERNEL_ELF}[boot]
    machine = machines(**{boot: image}, extra_args=NO_DISPLAY)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    values = vostil.match_log(machine.lines(),
                              vostil.startup_log(vostil.KERNEL_ELF, video=vostil.NONE))
    assert values["loader"].startswith("GRUB " if boot == "iso" else "qemu")

    # The desktop is up and idle; its first picture has been flushed by now.
    machine.wait_for_registers(lambda r: r["HLT"] == 1 and r["EFL"] & vostil.EFLAGS_IF,
                               "idle after start-up")
    before = machine.read_memory(0, CONVENTIONAL_MEMORY)
    assert interrupt_vectors_intact(before)

    # Open About and drag it by its title bar, unseen: the back buffer shows it, and
    # nothing under 640 KB changed meanwhile.
    elf, pointer = vostil.KERNEL_ELF, BlindPointer(machine, vostil.KERNEL_ELF)
    pointer.move_to(768, 32)  # About's launcher icon
    machine.mouse_button("left")
    title = (ABOUT[0] + ABOUT[2] - 40, ABOUT[1] + 12)
    wait_until(machine, lambda: back_buffer_pixel(machine, elf, *title) == 14,
               "About's active title bar in the back buffer")
    pointer.move_to(ABOUT[0] + 20, ABOUT[1] + 10)
    machine.mouse_button("left", down=True)
    pointer.move_to(ABOUT[0] + 80, ABOUT[1] + 50)  # the drag outline follows
    machine.mouse_button("left", down=False)
    wait_until(machine, lambda: back_buffer_pixel(machine, elf, title[0] + 60, title[1] + 40) == 14,
               "About moved in the back buffer")
    machine.wait_for_registers(lambda r: r["HLT"] == 1 and r["EFL"] & vostil.EFLAGS_IF,
                               "idle after the drag")
    assert machine.read_memory(0, CONVENTIONAL_MEMORY) == before
