"""One soak: the real image in QEMU on one input path and one display, driven by the
generator's actions (or a kept run's, replayed), each waited for and checked: the pointer
where it was sent, the window stack and the launcher's page as the model says, the
speaker silent while no piano key can be held, and now and then the pointer drawn where
it is, the log quiet, the clock going and QEMU's events calm. A fault stops the run and
keeps the seed, the actions, the screen and the log."""

import json
import re
import time
from dataclasses import dataclass
from pathlib import Path

from harness import vostil
from harness.desktop import BLACK, GREY, pointer_at, registry
from soak import actions, guest, model
from tools.pictures import write_png

OUT = vostil.BUILD / "soak"
WAIT = 10.0          # for the guest to take one input (QEMU runs without KVM, others run too)
LOOK_EVERY = 15.0    # seconds between the slower checks
TICKS_FOR_NOTHING = 40  # guest milliseconds for an input that changes nothing to be taken
TICK = 10            # guest milliseconds between two of the timer's ticks


@dataclass(frozen=True)
class InputPath:
    name: str
    absolute: bool
    vmport: bool
    devices: tuple = ()

    def args(self):
        if not self.devices:
            return []
        args = ["-machine", "pc,i8042=off", "-device", "qemu-xhci,id=xhci"]
        for device in self.devices:
            args += ["-device", device]
        return args


PATHS = {
    "ps2": InputPath("ps2", absolute=False, vmport=False),
    "vmware": InputPath("vmware", absolute=True, vmport=True),
    "usb-mouse": InputPath("usb-mouse", absolute=False, vmport=False, devices=("usb-kbd", "usb-mouse")),
    "usb-tablet": InputPath("usb-tablet", absolute=True, vmport=False, devices=("usb-kbd", "usb-tablet")),
    # As a monitor's or a keyboard's own hub wires them: both behind one hub,
    # and a tablet behind two nested hubs with the keyboard on the first.
    "usb-hub-mouse": InputPath("usb-hub-mouse", absolute=False, vmport=False, devices=(
        "usb-hub,bus=xhci.0,port=1", "usb-kbd,bus=xhci.0,port=1.1", "usb-mouse,bus=xhci.0,port=1.2")),
    "usb-hub-tablet": InputPath("usb-hub-tablet", absolute=True, vmport=False, devices=(
        "usb-hub,bus=xhci.0,port=1", "usb-kbd,bus=xhci.0,port=1.1", "usb-hub,bus=xhci.0,port=1.2",
        "usb-tablet,bus=xhci.0,port=1.2.1")),
}
# 8-bit under a BIOS; direct colour under UEFI, the firmware's own framebuffer.
DISPLAYS = {
    "bios": {},
    "uefi": dict(binary=vostil.QEMU_UEFI, firmware=vostil.OVMF,
                 display=("-vga", "none", "-device", "ramfb")),
}
VARIANTS = [f"{p}-{d}" for d in DISPLAYS for p in PATHS]
DEFAULT = "vmware-bios"  # what `make run` gives


class Fault(Exception):
    def __init__(self, kind, message):
        super().__init__(f"{kind}: {message}")
        self.kind, self.message, self.action = kind, message, None

    def __str__(self):
        at = f" (at action {self.action})" if self.action is not None else ""
        return f"{self.kind}: {self.message}{at}"


@dataclass
class Tally:
    actions: int = 0
    opened: int = 0
    refused: int = 0
    checks: int = 0
    looks: int = 0
    seconds: float = 0.0


class Soak:
    def __init__(self, variant, seed, fault=None, fault_after=20, gdb_port=None):
        path_name, display = variant.rsplit("-", 1)
        self.variant, self.seed = variant, seed
        self.path, self.display = PATHS[path_name], DISPLAYS[display]
        self.uefi = display == "uefi"
        self.fault, self.fault_after, self.gdb_port = fault, fault_after, gdb_port
        self.done = []  # every action sent, in order
        self.tally = Tally()
        self.machine = None
        self.records = {}  # application -> its window's record in the guest

    # Start and end

    def start(self):
        extra = self.path.args()
        if self.gdb_port:
            extra += ["-gdb", f"tcp:127.0.0.1:{self.gdb_port}"]
        self.machine = vostil.Machine(iso=vostil.ISO, vmport=self.path.vmport, extra_args=extra,
                                      **self.display)
        m = self.machine
        m.wait_for_line(vostil.KERNEL_LOCATION, timeout=120.0 if self.uefi else vostil.BOOT_TIMEOUT)
        if self.path.devices:
            m.wait_for_line(re.compile(r"^USB input: "))
        m.wait_for_screen(lambda s: pointer_at(s, 400, 300) and s.pixel(745, 9) == GREY,
                          "the launcher and the pointer")
        self.log_length = len(m.lines())
        self.guest = guest.Guest(m)
        self.desktop = model.Desktop(len(registry()), self.path.absolute)
        self.generator = actions.Generator(f"{self.seed}:{self.variant}", self.desktop)
        self.last_look = time.monotonic()
        self.last_msecs = self.guest.msecs()
        self.check_stack()

    def close(self):
        if self.machine:
            self.machine.close()

    # Input, each waited for

    def wait(self, condition, what):
        deadline = time.monotonic() + WAIT
        while not condition():
            if self.machine.exit_status() is not None:
                raise Fault("machine", f"QEMU exited with status {self.machine.exit_status()}")
            if time.monotonic() >= deadline:
                self.check_log()  # a system that stopped may have said why
                raise Fault("liveness", f"{what} within {WAIT:g} s")
            time.sleep(0.002)

    def wait_guest_time(self, msecs):
        """Until the guest's clock has gone on that far: an input that changes nothing
        visible has been taken by then (a USB device's at the next poll)."""
        start = self.guest.msecs()
        self.wait(lambda: (self.guest.msecs() - start) & 0xFFFFFFFF >= msecs,
                  "the guest's clock did not go on")

    def wait_idle(self):
        """Until the main loop has run out of events: what came in has been handled."""
        self.wait(self.guest.idle, "the main loop did not come back to idle")

    def send(self, events):
        self.machine.qmp.command("input-send-event", events=events)

    def expect_pointer(self, to, pressed):
        """The pointer's driver has taken the move to `to`; while a button is held, the
        window system has also handled it (a button widget checks each move)."""
        d = self.desktop
        if tuple(to) == tuple(d.pointer):
            self.wait_guest_time(TICKS_FOR_NOTHING)
        else:
            left, right = int(pressed), 0
            self.wait(lambda: self.guest.pointer() == (to[0], to[1], left, right),
                      f"the pointer did not reach {to[0]},{to[1]}")
        d.pointer = tuple(to)
        if pressed:
            self.wait_idle()

    def go(self, target, pressed=False):
        """Moves the pointer towards target; returns each place it stood on the way."""
        d = self.desktop
        if self.path.absolute:
            to = d.reach(target)
            self.send([{"type": "abs", "data": {"axis": axis, "value": vostil.absolute_value(v, n)}}
                       for axis, v, n in (("x", to[0], 800), ("y", to[1], 600))])
            self.expect_pointer(to, pressed)
            return [d.pointer]
        places = []
        dx, dy = target[0] - d.pointer[0], target[1] - d.pointer[1]
        while dx or dy:
            step_x, step_y = max(-127, min(127, dx)), max(-127, min(127, dy))
            to = d.reach((d.pointer[0] + step_x, d.pointer[1] + step_y))
            self.send([{"type": "rel", "data": {"axis": axis, "value": v}}
                       for axis, v in (("x", step_x), ("y", step_y)) if v])
            self.expect_pointer(to, pressed)
            places.append(d.pointer)
            dx, dy = dx - step_x, dy - step_y
        return places or [d.pointer]

    def burst(self, steps):
        """Several moves in one command, as a fast hand gives them between two reads."""
        d = self.desktop
        if self.path.absolute:
            self.send([{"type": "abs", "data": {"axis": axis, "value": vostil.absolute_value(v, n)}}
                       for point in steps for to in [d.reach(point)]
                       for axis, v, n in (("x", to[0], 800), ("y", to[1], 600))])
            self.expect_pointer(d.reach(steps[-1]), False)
            return
        self.send([{"type": "rel", "data": {"axis": axis, "value": v}}
                   for step in steps for axis, v in (("x", step[0]), ("y", step[1])) if v])
        start = d.pointer
        end = d.burst(steps)
        d.pointer = start
        self.expect_pointer(end, False)
        # A USB mouse hands QEMU's sum over one step a poll, one poll a tick; a pointer
        # stopped at an edge shows no step after the first that reached it, so the rest
        # is waited for by the clock: it must not join the moves that follow.
        x, y = (sum(s[i] for s in steps) for i in (0, 1))
        reads = max(-(-abs(x) // 127), -(-abs(y) // 127))
        self.wait_guest_time(TICK * (reads + 2))

    def button(self, name, down):
        self.send([{"type": "btn", "data": {"down": down, "button": name}}])
        left = int(down) if name == "left" else 0
        right = int(down) if name == "right" else 0
        x, y = self.desktop.pointer
        self.wait(lambda: self.guest.pointer() == (x, y, left, right),
                  f"the {name} button not {'down' if down else 'up'}")
        self.wait_idle()

    def keys(self, keys):
        assert not actions.resets(keys)
        self.send([vostil._key(k, True) for k in keys] + [vostil._key(k, False) for k in reversed(keys)])
        self.wait_guest_time(TICKS_FOR_NOTHING)
        self.wait_idle()

    # Actions

    def perform(self, action):
        self.done.append(action)
        d = self.desktop
        if "click" in action:
            self.go(action["click"])
            name = action["button"]
            under = d.window_at(d.pointer)
            self.button(name, True)
            if name == "left" and not self.may_sound(under):
                self.check_speaker()
            self.button(name, False)
            if name == "left":
                d.gesture([d.pointer])
        elif "drag" in action:
            first, *rest = action["drag"]
            self.go(first)
            points = [d.pointer]
            under = d.window_at(d.pointer)
            self.button("left", True)
            for target in rest:
                points += self.go(target, pressed=True)
                if not self.may_sound(under):
                    self.check_speaker()
            self.button("left", False)
            d.gesture(points)
        elif "move" in action:
            self.go(action["move"])
        elif "burst" in action:
            self.burst(action["burst"])
        elif "keys" in action:
            self.keys(action["keys"])
        self.tally.actions += 1
        self.tally.opened, self.tally.refused = d.opened, d.refused

    def may_sound(self, under):
        """A press on the piano's window may hold one of its keys."""
        return under is not None and under != "panel" and self.title_of(under) == "Sounds"

    def title_of(self, app):
        record = self.records.get(app)
        return self.guest.titles.get(record)

    # Checks

    def check_speaker(self):
        value = self.guest.speaker()
        if value & guest.SPEAKER_BITS:
            raise Fault("speaker", f"sounding with no piano key held (port 0x61 = {value:#04x})")

    def check_stack(self):
        """The guest's window stack and launcher page against the model's, given the
        guest a moment to have handled the last input."""
        deadline = time.monotonic() + 2.0
        while True:
            why = self.compare()
            if why is None:
                self.tally.checks += 1
                return
            if time.monotonic() >= deadline:
                raise Fault("model", why)
            time.sleep(0.02)

    def compare(self):
        d = self.desktop
        actual = self.guest.stack()
        if d.new is not None:
            if not actual or actual[0][0] in self.records.values():
                return f"application {d.new} was to open a new window on top"
            record, _, rect, _, _ = actual[0]
            self.records[d.new] = record
            d.learn_size(d.new, rect[2], rect[3])
        names = {record: app for app, record in self.records.items()}
        shown = [(names.get(record, f"?{record:x}"), rect, visible, active)
                 for record, _, rect, visible, active in actual]
        wanted = [(app, d.rects[app], 1, int(i == 0)) for i, app in enumerate(d.stack)]
        if shown != wanted:
            return f"the window stack is {describe(shown)}, the model's {describe(wanted)}"
        page = self.guest.page()
        if page != d.page:
            return f"the launcher shows page {page}, the model's {d.page}"
        return None

    def check_log(self):
        """After start-up the system says nothing: a line is news of a fault."""
        lines = self.machine.lines()
        if len(lines) > self.log_length:
            raise Fault("log", f"the system said {lines[self.log_length]!r}")

    def look(self):
        """The slower checks: the pointer drawn where it is, the log, the clock, QEMU."""
        m, d = self.machine, self.desktop
        x, y = d.pointer

        def drawn(screen):
            if x >= 800 or y >= 600:
                return True  # off the screen's last pixel: nothing of it shows
            if x + 3 < 800 and y + 9 < 600:
                return pointer_at(screen, x, y)
            return screen.pixel(x, y) == BLACK

        deadline = time.monotonic() + WAIT
        while not drawn(m.screen()):
            if time.monotonic() >= deadline:
                raise Fault("liveness", f"the pointer is not drawn at {x},{y}")
            time.sleep(0.05)
        self.check_log()
        msecs = self.guest.msecs()
        if msecs == self.last_msecs:
            raise Fault("liveness", "the clock stands still")
        self.last_msecs = msecs
        for event in m.qmp.events:
            if event["event"] in ("RESET", "SHUTDOWN", "GUEST_PANICKED", "SUSPEND"):
                raise Fault("machine", f"QEMU reported {event['event']}")
        status = m.qmp.command("query-status")
        if not status.get("running"):
            raise Fault("machine", f"the machine is {status.get('status')}")
        self.tally.looks += 1
        self.last_look = time.monotonic()

    def after_action(self):
        self.wait_idle()  # the main loop has taken everything; one that hangs is caught here
        self.check_stack()
        self.check_speaker()
        if time.monotonic() - self.last_look >= LOOK_EVERY:
            self.look()

    # The run

    def run(self, seconds, progress=None, replay=None):
        began = time.monotonic()
        try:
            self.start()
            began = time.monotonic()  # the soak's seconds are those of input, not of the boot
            pending = list(replay or [])
            while (pending if replay is not None else time.monotonic() - began < seconds):
                batch = [pending.pop(0)] if replay is not None else self.generator.next()
                for action in batch:
                    self.perform(action)
                    self.after_action()
                if self.fault and self.tally.actions == self.fault_after:
                    guest.inject(self.guest, self.gdb_port, self.fault)
                if progress:
                    self.tally.seconds = time.monotonic() - began
                    progress(self)
            self.look()
            return None
        except Fault as fault:
            fault.action = len(self.done) or None
            return fault
        except (vostil.LogTimeout, vostil.QMPError, TimeoutError, ConnectionError) as error:
            fault = Fault("machine", str(error).splitlines()[0])
            fault.action = len(self.done) or None
            return fault
        finally:
            self.tally.seconds = time.monotonic() - began

    def keep(self, fault, folder):
        """Everything to look at the fault and to replay it."""
        folder.mkdir(parents=True, exist_ok=True)
        record = {"variant": self.variant, "seed": self.seed, "fault": str(fault),
                  "kind": fault.kind, "actions": self.done}
        (folder / "soak.json").write_text(json.dumps(record, indent=1))
        if self.machine:
            (folder / "debugcon.log").write_text(self.machine.log())
            try:
                screen = self.machine.screen()
                write_png(folder / "screen.png", screen, (0, 0, screen.width, screen.height))
            except (OSError, vostil.QMPError, TimeoutError, ConnectionError):
                pass  # a machine that is gone has no screen to give
        return folder


def describe(stack):
    return "[" + ", ".join(f"{app} at {rect[0]},{rect[1]} {rect[2]}x{rect[3]}"
                           + ("" if visible else " hidden") + (" active" if active else "")
                           for app, rect, visible, active in stack) + "]"


def load(folder_or_file):
    path = Path(folder_or_file)
    return json.loads((path / "soak.json" if path.is_dir() else path).read_text())
