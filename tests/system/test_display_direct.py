"""Displays of every kind a loader hands over: the image under UEFI firmware (OVMF) with
its firmware framebuffer and with the standard VGA, modes larger than the desktop and in
direct colour under a BIOS, where the desktop stands centred (8-bit: at the top left) and
scaled where it fits twice; and a mode the system sets where two display functions share
one ID."""

import subprocess

import pytest

from harness import vostil
from harness.desktop import AMBER, BLACK, GREY, Pointer, framed_at, open_app, settled, title_bar
from test_about_clock import ABOUT
from test_display_modes import desktop_shown

UEFI_TIMEOUT = 120.0  # the firmware alone takes a while under TCG
RAMFB = ("-vga", "none", "-device", "ramfb")
CIRRUS = ("-vga", "cirrus")
BOCHS_DISPLAY = ("-vga", "none", "-device", "bochs-display")


# The channel values of the colours the desktop is drawn in; a display of 5 or 6 bits a
# channel shows each a few steps off (168 as 170 or 173), which is still that colour.
CHANNELS = (0, 32, 64, 87, 112, 168, 207, 255)
SNAP = bytes(min(CHANNELS, key=lambda c: abs(c - v)) if min(abs(c - v) for c in CHANNELS) <= 8
             else v for v in range(256))


def framed(screen, origin, scale, snap=False):
    """The 800x600 desktop as it stands on a larger screen: one pixel of each square."""
    x0, y0 = origin
    rows = []
    for y in range(600):
        start = ((y0 + y * scale) * screen.width + x0) * 3
        row = screen.data[start:start + 800 * scale * 3]
        if scale > 1:
            row = b"".join(row[i:i + 3] for i in range(0, len(row), 3 * scale))
        rows.append(row)
    data = b"".join(rows)
    return vostil.Screen(800, 600, data.translate(SNAP) if snap else data)


def look_through_frame(machine, origin, scale, snap):
    """From here on the machine's screenshots show the desktop alone; the whole screen
    stays at machine.full_screen()."""
    machine.full_screen = machine.screen
    machine.screen = lambda: framed(machine.full_screen(), origin, scale, snap)


def about_opens(machine):
    """The desktop, then About's window, active, from its launcher icon."""
    settled(machine, desktop_shown, "the desktop")
    open_app(machine, Pointer(machine), "app_about")
    screen = settled(machine, lambda s: framed_at(s, ABOUT) and title_bar(s, ABOUT) == AMBER,
                     "About's window, active")
    assert screen.pixel(ABOUT[0] + 10, ABOUT[1] + 40) == GREY
    assert screen.colors(0, 578, 736, 2) == {GREY}  # the status bar


# --- UEFI ------------------------------------------------------------------------------

@pytest.mark.parametrize("display", ["ramfb", "std"])
def test_uefi_reaches_the_desktop(machines, display):
    machine = machines(iso=vostil.ISO, binary=vostil.QEMU_UEFI, firmware=vostil.OVMF,
                       display=RAMFB if display == "ramfb" else vostil.STD_VGA)
    machine.wait_for_line(vostil.KERNEL_LOCATION, timeout=UEFI_TIMEOUT)
    if display == "ramfb":
        # The firmware's own framebuffer, as a real UEFI PC hands it over.
        values = vostil.match_log(machine.lines(), vostil.startup_log(
            vostil.KERNEL_ELF, mode="800x600x32", direct=True))
        assert (values["red"], values["green"], values["blue"]) == ("16:8", "8:8", "0:8")
        assert (values["origin"], values["scale"]) == ("0,0", "1")
    else:
        # GRUB's own driver for this display sets the 8-bit mode the image asks for.
        vostil.match_log(machine.lines(), vostil.startup_log(vostil.KERNEL_ELF))
    assert (machine.screen().width, machine.screen().height) == (800, 600)
    about_opens(machine)


# --- Other modes under a BIOS ----------------------------------------------------------

MODES = [
    # gfxpayload, display devices, direct colour, where the desktop stands, scale
    ("1024x768x32", vostil.STD_VGA, True, (112, 84), 1),
    ("1600x1200x32", vostil.STD_VGA, True, (0, 0), 2),
    ("1920x1080x32", vostil.STD_VGA, True, (560, 240), 1),
    ("1024x768x16", vostil.STD_VGA, True, (112, 84), 1),
    ("800x600x24", CIRRUS, True, (0, 0), 1),
    ("1024x768x8", CIRRUS, False, (0, 0), 1),
    ("1024x768x32", BOCHS_DISPLAY, True, (112, 84), 1),  # lines of 5120 bytes
]


def image_asking(tmp_path, gfxpayload):
    """An image whose GRUB sets another mode than the kernel's header asks for: the
    setting must follow the multiboot command, which sets it from the header."""
    boot = tmp_path / "iso" / "boot"
    (boot / "grub").mkdir(parents=True)
    (boot / "kernel.elf").write_bytes(vostil.KERNEL_ELF.read_bytes())
    (boot / "grub" / "grub.cfg").write_text(
        'set timeout=0\nmenuentry "VostilOS/32" {\n'
        f'\tmultiboot /boot/kernel.elf\n\tset gfxpayload={gfxpayload}\n}}\n')
    iso = tmp_path / "mode.iso"
    subprocess.run(["grub-mkrescue", "-d", "/usr/lib/grub/i386-pc", "-o", str(iso),
                    str(tmp_path / "iso")], check=True, capture_output=True)
    return iso


@pytest.mark.parametrize("mode, display, direct, origin, scale", MODES,
                         ids=[f"{m[0]}-{m[1][-1]}" for m in MODES])
def test_the_desktop_stands_in_its_place(machines, tmp_path, mode, display, direct, origin,
                                         scale):
    machine = machines(iso=image_asking(tmp_path, mode), display=display)
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    values = vostil.match_log(machine.lines(),
                              vostil.startup_log(vostil.KERNEL_ELF, mode=mode, direct=direct))
    if direct:
        assert values["origin"] == f"{origin[0]},{origin[1]}" and values["scale"] == str(scale)
    width, height = (int(n) for n in mode.split("x")[:2])

    depth = int(mode.split("x")[2])
    look_through_frame(machine, origin, scale, snap=depth < 24)
    about_opens(machine)
    whole = machine.full_screen()
    # QEMU shows a bochs-display's whole lines, 1280 pixels of 5120 bytes, and more rows.
    assert whole.width >= width and whole.height >= height
    # Around the desktop: black.
    x0, y0 = origin
    right, bottom = x0 + 800 * scale, y0 + 600 * scale
    if y0:
        assert whole.colors(0, 0, width, y0) == {BLACK}
        assert whole.colors(0, bottom, width, height - bottom) == {BLACK}
    if x0:
        assert whole.colors(0, y0, x0, 600 * scale) == {BLACK}
        assert whole.colors(right, y0, width - right, 600 * scale) == {BLACK}
    if width > 800 and not direct:
        assert whole.colors(800, 0, width - 800, height) == {BLACK}
        assert whole.colors(0, 600, width, height - 600) == {BLACK}
    # Scaled: every desktop pixel a square of one colour (the title bar's edge here).
    for dx in range(scale):
        for dy in range(scale):
            assert whole.pixel(x0 + (ABOUT[0] + 4) * scale + dx, y0 + (ABOUT[1] + 12) * scale + dy) == AMBER
            assert whole.pixel(x0 + ABOUT[0] * scale + dx, y0 + (ABOUT[1] + 12) * scale + dy) == BLACK


# --- Two display functions of one ID ---------------------------------------------------

def test_the_mode_set_shows_on_the_display_it_was_set_on(machines):
    # QEMU's loader sets no mode: the system sets it in the registers of the display that
    # answers the VGA's ports, the VGA here, while a bochs-display comes first on the bus.
    machine = machines(kernel=vostil.KERNEL_ELF, display=(
        "-vga", "none", "-device", "bochs-display,id=other", "-device", "VGA,id=vga"))
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    values = vostil.match_log(machine.lines(),
                              vostil.startup_log(vostil.KERNEL_ELF, video=vostil.SYSTEM))
    assert values["pci"] == "00:03.0"

    def vga_screen():
        path = machine.dir / "vga.ppm"
        machine.qmp.command("screendump", filename=str(path), device="vga")
        return vostil.Screen.read(path)

    machine.screen = vga_screen
    about_opens(machine)
