"""Boots VostilOS/32 in QEMU or Bochs for the system tests, and watches what it does.

The kernel writes its log to the debug port 0xE9. QEMU puts those bytes in a file,
Bochs on its standard output; either way they arrive one at a time, so only complete
lines count. Every wait has a deadline and fails with the log seen so far.
"""

import functools
import json
import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import textwrap
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = ROOT / "build"
ISO = BUILD / "vostil.iso"
KERNEL_ELF = BUILD / "vostil.elf"
PROBE_ELF = BUILD / "probe.elf"

LOAD_ADDRESS = 0x100000
# QEMU runs without KVM here, and a busy machine can be slow: generous, but finite.
BOOT_TIMEOUT = 30.0
INPUT_TIMEOUT = 5.0
POLL = 0.002
EFLAGS_IF = 1 << 9


# --- What the kernel should say -------------------------------------------------

# Who set up the display: the boot loader (GRUB from the ISO), the system itself (QEMU's
# own loader sets no mode), or nobody (no display at all).
LOADER, SYSTEM, NONE = "loader", "system", "none"


DIRECT_COLOUR = (r"Video: direct colour, (?P<depth>\d+) bits a pixel \(red (?P<red>\d+:\d+), "
                 r"green (?P<green>\d+:\d+), blue (?P<blue>\d+:\d+)\), "
                 r"desktop at (?P<origin>\d+,\d+) scaled (?P<scale>\d+)x")


def startup_log(elf, video=LOADER, loader_info=True, mode="800x600x8", direct=False):
    """The start-up log, one regex per line, in order.

    `video` says who set up the display (True is LOADER; False, a loader that set no
    mode, is SYSTEM). Without `loader_info` the loader gave neither its name nor the
    memory figures (v86's Multiboot loader), and their lines are missing. `mode` is the
    display's WxHxD; a `direct` colour display has a line of its own. Named groups
    hold the values the machine decides; each test judges them for its machine.
    """
    video = {True: LOADER, False: SYSTEM}.get(video, video)
    assert video in (LOADER, SYSTEM, NONE), video
    end = symbol(elf, "krn_link_end").addr
    size_kb = (end - LOAD_ADDRESS) // 1024
    lines = [
        exact("Starting VostilOS/32"),
        exact("Initializing video... no usable framebuffer, running without a display")
        if video == NONE else exact("Initializing video... ok"),
        exact("Initializing timer... ok"),
        exact("Initializing keyboard... ok"),
        exact("Initializing PS2... ok"),
        re.compile(r"Bootloader: (?P<loader>.+)") if loader_info else None,
        re.compile(rf"Video: (?P<fb>[0-9a-f]{{8}}) {mode}") if video != NONE else None,
        re.compile(DIRECT_COLOUR) if direct else None,
        re.compile(r"Video: mode set by the system \(VBE (?P<vbe>b0c[0-5]), "
                   r"PCI (?P<pci>[0-9a-f]{2}:[0-9a-f]{2}\.[0-7])\)") if video == SYSTEM else None,
        re.compile(r"Mem: lower (?P<lower>\d+) KB, upper (?P<upper>\d+) KB")
        if loader_info else None,
        exact(f"Kernel location: {LOAD_ADDRESS:08x} - {end:08x} ({size_kb}KB)"),
    ]
    return [line for line in lines if line is not None]


# The last line of the start-up log: the kernel idles after it.
KERNEL_LOCATION = re.compile(r"^Kernel location:")


def exact(text):
    return re.compile(re.escape(text))


def match_log(lines, patterns):
    """Checks the lines against the patterns one to one; returns all named groups."""
    values = {}
    report = []
    ok = len(lines) == len(patterns)
    for i in range(max(len(lines), len(patterns))):
        line = lines[i] if i < len(lines) else None
        pattern = patterns[i] if i < len(patterns) else None
        found = line is not None and pattern is not None and pattern.fullmatch(line)
        if found:
            values.update(found.groupdict())
        else:
            ok = False
        mark = "  " if found else "! "
        report.append(f"{mark}{line!r:60}  expected {pattern.pattern if pattern else None!r}")
    assert ok, "log differs (! marks the lines):\n" + "\n".join(report)
    return values


# --- The built image -------------------------------------------------------------

@dataclass(frozen=True)
class Symbol:
    name: str
    addr: int
    size: int
    kind: str  # nm's letter: T text, R read-only, D data, B bss, A absolute


@functools.lru_cache(maxsize=None)
def symbols(elf):
    """All defined symbols of an ELF file by name, from nm."""
    out = subprocess.run(["nm", "-S", "--defined-only", str(elf)],
                         check=True, capture_output=True, text=True).stdout
    table = {}
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 4:
            addr, size, kind, name = fields
        elif len(fields) == 3:
            (addr, kind, name), size = fields, "0"
        else:
            continue
        table[name] = Symbol(name, int(addr, 16), int(size, 16), kind)
    return table


def symbol(elf, name):
    table = symbols(elf)
    assert name in table, f"{elf} has no symbol {name}"
    return table[name]


# --- Waiting on a log --------------------------------------------------------------

class LogTimeout(AssertionError):
    """The guest did not say what was awaited in time; the message holds its log."""


def _matches(pattern, line):
    # A string is a whole line; a regex may match anywhere in it.
    if isinstance(pattern, str):
        return line == pattern
    return pattern.search(line) is not None


def _describe(pattern):
    return repr(pattern) if isinstance(pattern, str) else f"matching /{pattern.pattern}/"


class _LogWatcher:
    """What QEMU and Bochs share: a log that grows, and a process that may end."""

    name = "machine"

    def log(self):
        raise NotImplementedError

    def exit_status(self):
        """None while running."""
        raise NotImplementedError

    def lines(self):
        """The complete lines so far, without their newlines."""
        return self.log().split("\n")[:-1]

    def wait_for_line(self, pattern, timeout=BOOT_TIMEOUT, after=0):
        """Returns the first complete line from index `after` on that matches: a string
        must equal the whole line, a regex is searched in it."""
        deadline = time.monotonic() + timeout
        while True:
            status = self.exit_status()  # before reading, so a last line is not missed
            for line in self.lines()[after:]:
                if _matches(pattern, line):
                    return line
            if status is not None:
                self.fail(f"{self.name} exited with status {status} before a line "
                          f"{_describe(pattern)}")
            if time.monotonic() >= deadline:
                self.fail(f"no line {_describe(pattern)} within {timeout:g} s")
            time.sleep(POLL)

    def wait_for_screen(self, predicate, what, timeout=BOOT_TIMEOUT):
        """Takes screenshots (`screen()`) until `predicate(screen)` holds; returns that screen."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.monotonic() >= deadline:
                self.fail(f"the screen did not show {what} within {timeout:g} s")
            time.sleep(0.02)

    def close(self):
        raise NotImplementedError

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def fail(self, message):
        raise LogTimeout(f"{message}\n{self.diagnosis()}")

    def diagnosis(self):
        log = self.log()
        if log and not log.endswith("\n"):
            log += "<no newline yet>"
        return "log so far:\n" + (textwrap.indent(log, "    ") if log else "    <empty>")


# --- QEMU ---------------------------------------------------------------------------

class QMPError(Exception):
    pass


class QMP:
    """A small QMP client: one command at a time; events are kept in `events`."""

    def __init__(self, path, process, timeout=BOOT_TIMEOUT):
        deadline = time.monotonic() + timeout
        self.events = []
        self._buffer = b""
        self._sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        while True:
            try:
                self._sock.connect(str(path))
                break
            except (FileNotFoundError, ConnectionRefusedError):
                if process.poll() is not None:
                    raise QMPError(f"QEMU exited with status {process.returncode}")
                if time.monotonic() >= deadline:
                    raise TimeoutError(f"no QMP socket at {path} within {timeout:g} s")
                time.sleep(POLL)
        self._read(deadline)  # the greeting
        self.command("qmp_capabilities")

    def command(self, name, timeout=10.0, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self._sock.sendall(json.dumps(message).encode() + b"\n")
        deadline = time.monotonic() + timeout
        while True:
            reply = self._read(deadline)
            if "event" in reply:
                self.events.append(reply)
            elif "error" in reply:
                raise QMPError(f"{name}: {reply['error'].get('desc', reply['error'])}")
            elif "return" in reply:
                return reply["return"]

    def wait_event(self, name, timeout=BOOT_TIMEOUT):
        """Returns the first event of that name, already received or still to come."""
        deadline = time.monotonic() + timeout
        while True:
            for event in self.events:
                if event["event"] == name:
                    return event
            reply = self._read(deadline)
            if "event" in reply:
                self.events.append(reply)

    def _read(self, deadline):
        while b"\n" not in self._buffer:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("no answer from QMP in time")
            self._sock.settimeout(remaining)
            try:
                data = self._sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise ConnectionError("QEMU closed the QMP connection")
            self._buffer += data
        line, self._buffer = self._buffer.split(b"\n", 1)
        return json.loads(line)

    def close(self):
        self._sock.close()


# The PC with a BIOS, as a 486 or later would boot; the 64-bit emulator with OVMF is a PC
# with UEFI firmware, which wants more memory than the BIOS machine.
QEMU_BIOS = "qemu-system-i386"
QEMU_UEFI = "qemu-system-x86_64"
OVMF = Path("/usr/share/ovmf/OVMF.fd")
STD_VGA = ("-vga", "std")


def qemu_command(boot_args, log_path, extra_args=(), binary=QEMU_BIOS, firmware=None,
                 display=STD_VGA, memory=None, vmport=False):
    """The QEMU command line of every test and of the boot benchmark. `firmware` is a
    firmware image (OVMF for UEFI) in place of the BIOS; `display` the display devices.

    Without `vmport` the machine lacks the VMware mouse interface, so the mouse is the
    PS/2 mouse, which QMP's relative moves drive; with it, the system switches the
    interface to absolute mode, and QMP's absolute events drive the pointer while the
    PS/2 packets only announce them. (Further -machine options merge with this one.)"""
    memory = memory or ("256" if firmware else "128")
    return [binary, *boot_args, *(["-bios", str(firmware)] if firmware else []),
            *display, "-m", memory, "-display", "none", "-monitor", "none",
            "-no-reboot", "-nic", "none", "-debugcon", f"file:{log_path}",
            "-machine", f"vmport={'on' if vmport else 'off'}", *extra_args]


class Machine(_LogWatcher):
    """One QEMU running the kernel from the ISO (iso=) or with its own loader
    (kernel=, append=), with the debug-port log and a QMP connection."""

    name = "QEMU"

    def __init__(self, iso=None, kernel=None, append="", extra_args=(), binary=QEMU_BIOS,
                 firmware=None, display=STD_VGA, vmport=False):
        image = Path(iso or kernel)
        if not image.exists():
            raise FileNotFoundError(f"{image} is missing: run make first")
        boot = ["-cdrom", str(iso)] if iso else ["-kernel", str(kernel), "-append", append]
        self.dir = Path(tempfile.mkdtemp(prefix="vostil-qemu-"))
        self.log_path = self.dir / "debugcon.log"
        self.stderr_path = self.dir / "qemu.out"
        socket_path = self.dir / "qmp.sock"
        self.args = qemu_command(boot, self.log_path, [
            "-qmp", f"unix:{socket_path},server=on,wait=off", *extra_args],
            binary=binary, firmware=firmware, display=display, vmport=vmport)
        # What the guest must do after an input before the next can go (see _send_input).
        self.after_input = None
        with open(self.stderr_path, "wb") as out:
            self.process = subprocess.Popen(self.args, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=subprocess.STDOUT)
        try:
            self.qmp = QMP(socket_path, self.process)
        except BaseException:
            self.process.kill()
            self.process.wait()
            raise

    # The log

    def log(self):
        try:
            return self.log_path.read_bytes().decode("ascii", "backslashreplace")
        except FileNotFoundError:
            return ""

    def exit_status(self):
        return self.process.poll()

    def diagnosis(self):
        text = super().diagnosis()
        output = self.stderr_path.read_text(errors="replace").strip()
        if output:
            text += "\nQEMU said:\n" + textwrap.indent(output, "    ")
        return text

    def wait_exit(self, timeout=BOOT_TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail(f"QEMU still running after {timeout:g} s")

    def wait_event(self, name, timeout=BOOT_TIMEOUT):
        """Waits for a QMP event such as "RESET"; events already received count too."""
        try:
            return self.qmp.wait_event(name, timeout)
        except (TimeoutError, ConnectionError) as error:
            self.fail(f"no QMP event {name} within {timeout:g} s ({error})")

    # The monitor

    def hmp(self, command):
        return self.qmp.command("human-monitor-command", **{"command-line": command})

    def registers(self):
        """The processor's registers from "info registers", by name (EIP, EFL, HLT...)."""
        found = {}
        for name, value in re.findall(r"\b([A-Z][A-Z0-9]*) ?=\s*([0-9a-f]+)\b",
                                      self.hmp("info registers")):
            found.setdefault(name, int(value, 16))
        return found

    def wait_for_registers(self, predicate, what, timeout=INPUT_TIMEOUT):
        """Asks for the registers until `predicate(registers)` holds."""
        deadline = time.monotonic() + timeout
        while True:
            registers = self.registers()
            if predicate(registers):
                return registers
            if time.monotonic() >= deadline:
                shown = " ".join(f"{k}={registers.get(k, 0):08x}" for k in ("EIP", "EFL", "ESP"))
                self.fail(f"not {what} within {timeout:g} s; last seen {shown} "
                          f"HLT={registers.get('HLT')}")
            time.sleep(POLL)

    def read_memory(self, address, size):
        """`size` bytes of the guest's physical memory from `address`."""
        path = self.dir / "memory.bin"
        self.qmp.command("pmemsave", val=address, size=size, filename=str(path))
        return path.read_bytes()

    def screenshot(self, path):
        """Saves the screen as a PPM file (P6, 800x600 once the kernel set its mode)."""
        path = Path(path).resolve()
        self.qmp.command("screendump", filename=str(path))
        return path

    def screen(self):
        """The screen as it is now."""
        return Screen.read(self.screenshot(self.dir / "screen.ppm"))

    # Input. The PS/2 device queue holds 16 bytes and drops the rest, so each command
    # carries little, and the guest must take it before the next one goes.

    def send_key(self, qcode, *modifiers, wait=None):
        """Presses and releases a key (a QEMU qcode such as "a", "ret", "right"), holding
        the modifiers ("shift", "ctrl", "alt"...) around it."""
        keys = [*modifiers, qcode]
        events = ([_key(key, True) for key in keys]
                  + [_key(key, False) for key in reversed(keys)])
        self._send_input(events, wait)

    def key(self, qcode, down, wait=None):
        """Presses (down=True) or releases (False) one key, to hold it for a while."""
        self._send_input([_key(qcode, down)], wait)

    def mouse_move(self, dx, dy, wait=None):
        """Moves the mouse in screen directions (y grows downwards), in steps of at most
        127 per axis: one PS/2 packet each."""
        while dx or dy:
            step_x, step_y = _clamp(dx), _clamp(dy)
            events = [{"type": "rel", "data": {"axis": axis, "value": value}}
                      for axis, value in (("x", step_x), ("y", step_y)) if value]
            self._send_input(events, wait)
            dx, dy = dx - step_x, dy - step_y

    def point(self, x, y, width=800, height=600, wait=None):
        """Puts an absolute pointer (the VMware interface's, a USB tablet's) on pixel (x, y)
        of a screen of that size, as QEMU's window would for the host's pointer there."""
        self._send_input([{"type": "abs", "data": {"axis": "x", "value": absolute_value(x, width)}},
                          {"type": "abs", "data": {"axis": "y", "value": absolute_value(y, height)}}],
                         wait)

    def mouse_button(self, button="left", down=None, wait=None):
        """Presses (down=True) or releases (False) a button, or clicks it (None). QEMU sends
        only the last button state of a command, so each state goes on its own."""
        for state in ([True, False] if down is None else [down]):
            self._send_input([{"type": "btn", "data": {"down": state, "button": button}}],
                             wait)

    def _send_input(self, events, wait):
        # `wait`, or else the machine's after_input: a log line (text or regex) that
        # must come after this input, or a function that waits its own way.
        after = len(self.lines())
        self.qmp.command("input-send-event", events=events)
        wait = wait if wait is not None else self.after_input
        if callable(wait):
            wait()
        elif wait is not None:
            self.wait_for_line(wait, INPUT_TIMEOUT, after=after)

    # The end

    def save_artifacts(self, dest):
        dest.mkdir(parents=True, exist_ok=True)
        if self.log_path.exists():
            shutil.copyfile(self.log_path, dest / "debugcon.log")
        if self.stderr_path.stat().st_size:
            shutil.copyfile(self.stderr_path, dest / "qemu.out")
        if self.process.poll() is None:
            try:
                self.screenshot(dest / "screen.ppm")
            except (OSError, QMPError, TimeoutError):
                pass  # the log matters more than the picture

    def close(self):
        if self.process.poll() is None:
            try:
                self.qmp.command("quit", timeout=5)
            except (OSError, QMPError, TimeoutError):
                pass  # QEMU may close the connection before answering
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.qmp.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Screen:
    """A screenshot's pixels as (r, g, b) tuples. QEMU scales the 6-bit palette to
    8 bits: 42 shows as 168, 63 as 255, 21 as 87."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @classmethod
    def read(cls, path):
        data = Path(path).read_bytes()
        fields = data.split(maxsplit=4)
        assert fields[0] == b"P6" and fields[3] == b"255", f"{path} is not an 8-bit P6 file"
        width, height = int(fields[1]), int(fields[2])
        return cls(width, height, fields[4][-width * height * 3:])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def colors(self, x, y, width, height):
        """The set of colours in a rectangle."""
        return {self.pixel(x + i, y + j) for j in range(height) for i in range(width)}


# Absolute pointing. QEMU's own frontends (its window, its VNC server, SDL) send the host's
# pixel p of a screen n pixels wide as p * 0x7FFF / n, rounded down; QMP's absolute events
# take the same scale, QEMU's VMware interface doubles it and its USB tablet carries it as
# it is. The system inverts that exactly, so a client that encodes the same way puts the
# pointer on that very pixel, the last column and row included.
ABSOLUTE_MAX = 0x7FFF


def absolute_value(pixel, pixels):
    """QEMU's absolute value for the host's pixel `pixel` of a screen `pixels` wide."""
    return pixel * ABSOLUTE_MAX // pixels


def _key(qcode, down):
    return {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": qcode}}}


def _clamp(value):
    return max(-127, min(127, value))


# --- Bochs --------------------------------------------------------------------------

def _read_lines(path):
    try:
        return path.read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return []


BOCHSRC = """\
megs: 128
romimage: file=/usr/share/bochs/BIOS-bochs-latest
vgaromimage: file=/usr/share/bochs/VGABIOS-lgpl-latest
vga: extension=vbe, update_freq=10
display_library: sdl2
port_e9_hack: enabled=1
ata0: enabled=1, ioaddr1=0x1f0, ioaddr2=0x3f0, irq=14
ata0-master: type=cdrom, path={iso}, status=inserted
boot: cdrom
clock: sync=none, time0=local
cpu: ips=50000000
speaker: enabled=0
sound: driver=dummy
log: {log}
"""


class Bochs(_LogWatcher):
    """One Bochs booting the ISO headless. Port 0xE9 goes to its standard output; its
    own messages go to a log file."""

    name = "Bochs"

    def __init__(self, iso=ISO):
        if not Path(iso).exists():
            raise FileNotFoundError(f"{iso} is missing: run make first")
        self.dir = Path(tempfile.mkdtemp(prefix="vostil-bochs-"))
        self.bochs_log = self.dir / "bochs.log"
        (self.dir / "bochsrc").write_text(
            BOCHSRC.format(iso=Path(iso).resolve(), log=self.bochs_log))
        # Its debugger is built in and would stop at the first instruction.
        (self.dir / "cont.rc").write_text("c\n")
        self._output = b""
        env = dict(os.environ, SDL_VIDEODRIVER="dummy")
        with open(self.dir / "bochs.err", "wb") as err:
            self.process = subprocess.Popen(
                ["bochs", "-q", "-f", "bochsrc", "-rc", "cont.rc"], cwd=self.dir, env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)

    def output(self):
        """All of Bochs' standard output so far, taken from the pipe without blocking."""
        out = self.process.stdout
        while not out.closed and select.select([out], [], [], 0)[0]:
            data = os.read(out.fileno(), 65536)
            if not data:
                break
            self._output += data
        return self._output.decode("ascii", "backslashreplace")

    def log(self):
        # The guest's bytes follow Bochs' banner and its debugger's stop at the first
        # instruction ("Next at t=0", then that instruction).
        output = self.output()
        preamble = re.search(r"^Next at t=0\n.*\n", output, re.M)
        return output[preamble.end():] if preamble else ""

    def exit_status(self):
        return self.process.poll()

    def diagnosis(self):
        text = super().diagnosis()
        for path in (self.dir / "bochs.err", self.bochs_log):
            # Its info lines ("00000000000i[...]") are many and rarely tell anything.
            lines = [line for line in _read_lines(path) if not re.match(r"\d+i\[", line)]
            if lines:
                text += f"\n{path.name} (end):\n" + textwrap.indent("\n".join(lines[-15:]), "    ")
        return text

    def save_artifacts(self, dest):
        dest.mkdir(parents=True, exist_ok=True)
        (dest / "debugcon.log").write_text(self.log())
        (dest / "bochs.out").write_text(self.output())
        for name in ("bochs.log", "bochs.err", "bochsrc"):
            if (self.dir / name).exists():
                shutil.copyfile(self.dir / name, dest / name)

    def close(self):
        # Bochs has nothing to save: no need to ask it nicely.
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)
