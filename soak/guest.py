"""What the soak reads from the running system, through QEMU's monitor: the pointer as
its driver holds it, the window stack, the launcher's page, whether the main loop is
idle, the clock, the speaker's gate; and, for the soak's self-test, faults patched into
the running kernel through QEMU's gdb stub."""

import re
import socket
import struct

from harness import vostil

SPEAKER_BITS = 0x03  # port 0x61: the timer's gate and the speaker's data


def local_symbol(elf, name):
    """The one symbol of that name in an unnamed namespace (a file's own static)."""
    mangled = f"_ZN12_GLOBAL__N_1{len(name)}{name}E"
    return vostil.symbol(elf, mangled).addr


def function(elf, name):
    """A C++ function by its plain name, whatever its parameters."""
    found = [s for s in vostil.symbols(elf).values()
             if re.fullmatch(rf"_Z{len(name)}{name}\w*", s.name) and s.kind in "Tt"]
    assert len(found) == 1, f"{elf}: {len(found)} functions named {name}"
    return found[0].addr


def _values(monitor_output, digits):
    """The values of an "xp" dump: after each line's address, hexadecimal numbers."""
    return [int(v, 16) for line in monitor_output.splitlines() if ":" in line
            for v in re.findall(rf"0x([0-9a-f]{{{digits}}})\b", line.split(":", 1)[1])]


class Guest:
    def __init__(self, machine, elf=vostil.KERNEL_ELF):
        self.machine = machine
        symbol = lambda name: vostil.symbol(elf, name).addr  # noqa: E731
        self.mouse_state = symbol("mouse_state")
        self.windows = symbol("gui_wm_windows")
        self.idle_flag = symbol("krn_timer_is_cpu_idle")
        self.msecs_word = symbol("timer_msecs")
        self.tick_callback = symbol("krn_timer_tick_cb")
        self.page_word = local_symbol(elf, "current_page")
        self.elf = elf
        self.titles = {}  # window record -> its title

    def words(self, address, count):
        values = _values(self.machine.hmp(f"xp /{count}wx {address:#x}"), 8)
        assert len(values) == count, values
        return values

    def text(self, address, length=40):
        data = bytes(_values(self.machine.hmp(f"xp /{length}bx {address:#x}"), 2))
        return data.split(b"\0", 1)[0].decode("cp437")

    def pointer(self):
        """x, y, left, right as the pointer's driver last set them."""
        first, second = self.words(self.mouse_state, 2)
        signed = lambda v: v - 0x10000 if v & 0x8000 else v  # noqa: E731
        return signed(first & 0xFFFF), signed(first >> 16), second & 0xFFFF, second >> 16

    def idle(self):
        return self.words(self.idle_flag & ~3, 1)[0] >> (8 * (self.idle_flag & 3)) & 0xFF == 1

    def msecs(self):
        return self.words(self.msecs_word, 1)[0]

    def page(self):
        return self.words(self.page_word, 1)[0]

    def stack(self):
        """The open windows, top first: (record, title, [x, y, width, height], visible,
        active)."""
        found = []
        for record in self.words(self.windows, 10):
            if record == 0:
                break
            x, y, width, height, _, visible, active, title = self.words(record, 8)
            if record not in self.titles:
                self.titles[record] = self.text(title)
            rect = [v - (1 << 32) if v & 0x80000000 else v for v in (x, y, width, height)]
            found.append((record, self.titles[record], rect, visible, active))
        return found

    def speaker(self):
        """Port 0x61 as the machine sees it."""
        out = self.machine.hmp("i /b 0x61")
        return int(re.search(r"= (0x[0-9a-f]+)", out).group(1), 16)


class GdbStub:
    """The least of a gdb client: QEMU stops the machine while it is attached, writes
    memory at the kernel's addresses, and lets the machine go on when it detaches."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""
        # Attaching stops the machine, and QEMU says so unasked; asked, it says it again.
        self._packet("?")
        self._settle()

    def _settle(self):
        """Takes whatever QEMU still says about the stop, until it says nothing more."""
        self.sock.settimeout(0.3)
        try:
            while data := self.sock.recv(4096):
                self.buffer += data
        except socket.timeout:
            pass
        self.sock.settimeout(10)
        for _ in re.findall(rb"\$[^#]*#[0-9a-f]{2}", self.buffer):
            self.sock.sendall(b"+")
        self.buffer = b""

    def _packet(self, body):
        checksum = sum(body.encode()) & 0xFF
        self.sock.sendall(f"${body}#{checksum:02x}".encode())
        while True:
            match = re.search(rb"\$([^#]*)#[0-9a-f]{2}", self.buffer)
            if match:
                self.buffer = self.buffer[match.end():]
                self.sock.sendall(b"+")
                return match.group(1).decode()
            data = self.sock.recv(4096)
            if not data:
                raise ConnectionError("the gdb stub closed the connection")
            self.buffer += data

    def write(self, address, data):
        reply = self._packet(f"M{address:x},{len(data):x}:{data.hex()}")
        assert reply == "OK", reply

    def read(self, address, size):
        return bytes.fromhex(self._packet(f"m{address:x},{size:x}"))

    def detach(self):
        self._packet("D")
        self.sock.close()


# The faults the self-test patches in, each a function's first bytes.
JUMP_TO_ITSELF = bytes([0xEB, 0xFE])  # jmp $: the processor stays there
INVALID_OPCODE = bytes([0x0F, 0x0B])  # ud2: a processor fault


def inject(guest, port, fault):
    """Patches the running kernel: "wedged-interrupt" (the timer's interrupt handler spins
    with interrupts off), "hung-flush" (the flush never returns) or "tick-fault" (the
    timer's tick slot faults)."""
    stub = GdbStub(port)
    try:
        if fault == "wedged-interrupt":
            stub.write(function(guest.elf, "krn_timer_handle_intr"), JUMP_TO_ITSELF)
        elif fault == "hung-flush":
            stub.write(function(guest.elf, "gui_fb_flush"), JUMP_TO_ITSELF)
        elif fault == "tick-fault":
            target, = struct.unpack("<I", stub.read(guest.tick_callback, 4))
            stub.write(target, INVALID_OPCODE)
        else:
            raise ValueError(f"no fault {fault}")
    finally:
        stub.detach()


FAULTS = ("wedged-interrupt", "hung-flush", "tick-fault")
