"""What the screen shows between the firmware and the system: nothing of GRUB's. Under a
BIOS, as `make run` boots it, the text screen holds only SeaBIOS's own lines (the CD
first, no failed disk before it) until the kernel's first log line; under UEFI (OVMF),
every line on the firmware's screen is one of the firmware's own until the desktop."""

import re
import time

from harness import vostil
from test_display_direct import UEFI_TIMEOUT
from test_display_modes import desktop_shown
from test_run import TIMEOUT, free_vnc_display, make_run_env, started  # noqa: F401 (fixture)
from harness.desktop import settled

FIRST_LINE = "Starting VostilOS/32"

# --- BIOS: the text screen --------------------------------------------------------------

TEXT_SCREEN = 0xB8000  # 80 x 25 cells of a character byte and an attribute byte
COLUMNS, ROWS = 80, 25
# What SeaBIOS writes when it boots the CD first; the reads may catch a line half written.
SEABIOS_LINES = ("SeaBIOS (version ", "Booting from DVD/CD...")


def text_rows(memory):
    text = bytes(memory[0::2]).replace(b"\0", b" ").decode("cp437")
    return [text[i:i + COLUMNS].strip() for i in range(0, COLUMNS * ROWS, COLUMNS)]


def seabios_line(row):
    return row.startswith(SEABIOS_LINES[0]) or any(line.startswith(row) for line in SEABIOS_LINES)


def test_make_run_boots_the_cd_first_and_grub_writes_nothing(started, tmp_path):
    socket = tmp_path / "qmp.sock"
    run = started(["make", "--no-print-directory", "run", f"VNC_DISPLAY={free_vnc_display()}",
                   f"QEMU_ARGS=-qmp unix:{socket},server=on,wait=off"], make_run_env(), "run.out")
    qmp = vostil.QMP(socket, run.process, timeout=TIMEOUT)
    memory = tmp_path / "text.bin"
    seen = []
    try:
        # The screen as it is at each read, while SeaBIOS and then GRUB run, until the
        # kernel has started (the first line it writes comes on make's output).
        while FIRST_LINE not in (tmp_path / "run.out").read_text(errors="replace"):
            assert run.process.poll() is None, (tmp_path / "run.out").read_text()
            qmp.command("pmemsave", val=TEXT_SCREEN, size=COLUMNS * ROWS * 2, filename=str(memory))
            seen.extend(row for row in text_rows(memory.read_bytes()) if row and row not in seen)
    finally:
        qmp.close()
    # The reads went on from before SeaBIOS handed over to the CD's GRUB.
    assert SEABIOS_LINES[1] in seen, seen
    assert not [row for row in seen if re.search("error|fail", row, re.IGNORECASE)], seen
    assert [row for row in seen if not seabios_line(row)] == []


# --- UEFI: the firmware's screen --------------------------------------------------------

# OVMF's console writes grey text from the left edge of an 800-pixel column in the middle
# of its screen, in cells 8 pixels wide; GRUB writes through the same console. Its own
# lines begin with its name for the boot manager ("BdsDxe: loading Boot0001 ..."), a
# line too long for the console going on below it.
CONSOLE_TEXT = (152, 152, 152)
NAME_WIDTH = 7 * 8  # "BdsDxe:"


def text_lines(screen):
    """(top, bottom, left, right) of each run of rows that holds console text."""
    lines = []
    for y in range(screen.height):
        row = screen.data[y * screen.width * 3:(y + 1) * screen.width * 3]
        xs = [i // 3 for i in range(0, len(row), 3) if tuple(row[i:i + 3]) == CONSOLE_TEXT]
        if not xs:
            continue
        if lines and lines[-1][1] == y - 1:
            top, _, left, right = lines[-1]
            lines[-1] = (top, y, min(left, xs[0]), max(right, xs[-1]))
        else:
            lines.append((y, y, xs[0], xs[-1]))
    return lines


def name_of(screen, line, left):
    """The pixels of a line's first cells, where the firmware writes its name: the rows in
    which they hold text."""
    top, bottom, _, _ = line
    width = screen.width * 3
    cells = [screen.data[y * width + left * 3:y * width + (left + NAME_WIDTH) * 3]
             for y in range(top, bottom + 1)]
    grey = bytes(CONSOLE_TEXT)
    lit = [i for i, row in enumerate(cells)
           if any(row[x:x + 3] == grey for x in range(0, len(row), 3))]
    return cells[lit[0]:lit[-1] + 1] if lit else []


def test_uefi_boot_shows_nothing_between_the_firmware_and_the_desktop(machines):
    machine = machines(iso=vostil.ISO, binary=vostil.QEMU_UEFI, firmware=vostil.OVMF)
    frames = []
    deadline = time.monotonic() + UEFI_TIMEOUT
    while FIRST_LINE not in machine.lines():
        if machine.exit_status() is not None or time.monotonic() > deadline:
            machine.fail("the kernel did not start")
        screen = machine.screen()
        if not frames or screen.data != frames[-1].data:
            frames.append(screen)
    settled(machine, desktop_shown, "the desktop")

    texts = [(screen, text_lines(screen)) for screen in frames]
    texts = [(screen, lines) for screen, lines in texts if lines]
    assert texts, "no frame showed the firmware's text"
    first_screen, first_lines = texts[0]
    left = first_lines[0][2]
    name = name_of(first_screen, first_lines[0], left)
    widest = max(line[3] for _, lines in texts for line in lines)
    for screen, lines in texts:
        for above, line in zip([None, *lines], lines):
            firmwares = name_of(screen, line, left) == name
            goes_on = above is not None and above[3] >= widest - 8
            assert firmwares or goes_on, (f"a line not the firmware's at rows {line[0]}-{line[1]} "
                                          f"of a {screen.width}x{screen.height} screen")
