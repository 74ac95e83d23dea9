"""Sounds played with the mouse, judged by what comes out of the PC speaker: QEMU
records the speaker to a WAV file, and the pitch of each stretch of the recording is
measured. A key sounds while the button holds it, dragging to another key changes the
note, and the speaker is silent after the release or once the pointer leaves the keys."""

import array
import time

import pytest

from harness import vostil
from harness.desktop import (AMBER, BLACK, GREY, bare_desktop, framed_at, open_app, opened_window,
                             settled)

SOUNDS = (150, 211, 436, 153)  # centred in the desktop area
RATE, FRAME = 44100, 4         # QEMU's WAV: 16-bit stereo
HEADER = 44
STRETCH = int(0.35 * RATE) * FRAME  # how much of a note to record before going on
EDGE = 8192                          # left out around a change: the file is written in blocks
QUIET = 0.5                          # seconds of silence to watch for


def white(i, y=110):
    """A point on white key i, y rows below the keys' top (below the black keys by
    default)."""
    return SOUNDS[0] + 29 * i + 15, SOUNDS[1] + 23 + y


def black(j):
    k = j % 5 + 1 + (j % 5 >= 2) + (7 if j >= 5 else 0)
    return SOUNDS[0] + 29 * k, SOUNDS[1] + 24 + 40


def face(screen, point):
    """The key's colour just left of the pointer's tip."""
    return screen.pixel(point[0] - 3, point[1])


class Speaker:
    """The recording as it grows."""

    def __init__(self, path):
        self.path = path

    def size(self):
        return self.path.stat().st_size if self.path.exists() else 0

    def wait_for_sound(self, machine, since, what):
        deadline = time.monotonic() + vostil.BOOT_TIMEOUT
        while self.size() < since + STRETCH + EDGE:
            if time.monotonic() > deadline:
                machine.fail(f"no {what} from the speaker")
            time.sleep(0.01)
        return self.size()

    def silent(self):
        """Watches the recording for a while: while the speaker is off, QEMU records
        nothing at all."""
        start = self.size()
        until = time.monotonic() + QUIET
        while time.monotonic() < until:
            if self.size() != start:
                return False
            time.sleep(0.01)
        return True

    def pitch(self, start, end):
        """The frequency of the square wave recorded between two file offsets, from
        the first to the last rising edge of the left channel."""
        data = self.path.read_bytes()
        start = HEADER + (start - HEADER) // FRAME * FRAME
        end = HEADER + (end - HEADER) // FRAME * FRAME
        left = array.array("h", data[start:end])[0::2]
        middle = (max(left) + min(left)) / 2
        rises = [i for i in range(1, len(left)) if left[i - 1] < middle <= left[i]]
        assert len(rises) > 10, f"no tone between {start} and {end}"
        return (len(rises) - 1) * RATE / (rises[-1] - rises[0])


@pytest.fixture
def piano(machines, tmp_path):
    wav = tmp_path / "speaker.wav"
    machine = machines(iso=vostil.ISO, extra_args=[
        "-audiodev", f"wav,id=speaker,path={wav}", "-machine", "pcspk-audiodev=speaker"])
    machine.wait_for_line(vostil.KERNEL_LOCATION)
    bare, pointer = bare_desktop(machine)
    open_app(machine, pointer, "app_sounds")
    screen = settled(machine, opened_window(bare), "the Sounds window")
    assert framed_at(screen, SOUNDS)
    speaker = Speaker(wav)
    assert speaker.size() <= HEADER, "the speaker sounded before any key"
    return machine, pointer, speaker


def press(machine, point, face_color=AMBER):
    machine.mouse_button("left", down=True)
    machine.wait_for_screen(lambda s: face(s, point) == face_color, f"the key at {point} lit")


def release(machine, point, face_color):
    machine.mouse_button("left", down=False)
    machine.wait_for_screen(lambda s: face(s, point) == face_color, f"the key at {point} let go")


def near(measured, hertz):
    # The timer divides 1193180 Hz by a whole number; the recording adds little.
    return abs(measured - hertz) <= hertz * 0.015


@pytest.mark.parametrize("name, point, hertz, face_color", [
    ("A4, white key 12", white(12), 440, GREY),
    ("C5, white key 14", white(14), 524, GREY),
    ("A#4, black key 9", black(9), 466, BLACK),
    # The upper part between white keys 0 and 1 is black key 0.
    ("C#3, black key 0", (SOUNDS[0] + 29, SOUNDS[1] + 30), 139, BLACK),
])
def test_a_key_sounds_its_note_until_released(piano, name, point, hertz, face_color):
    machine, pointer, speaker = piano
    pointer.move_to(*point)
    start = speaker.size()
    press(machine, point)
    end = speaker.wait_for_sound(machine, start, name)
    release(machine, point, face_color)
    measured = speaker.pitch(start + EDGE, end - EDGE)
    assert near(measured, hertz), f"{name} sounded at {measured:.1f} Hz"
    assert speaker.silent(), "the speaker went on after the release"


def test_dragging_changes_the_note_and_leaving_the_keys_stops_it(piano):
    machine, pointer, speaker = piano
    c3, d3 = white(0), white(1)
    pointer.move_to(*c3)
    start = speaker.size()
    press(machine, c3)
    middle = speaker.wait_for_sound(machine, start, "C3")

    # Dragged on to D3: C3 lets go, D3 lights and sounds.
    pointer.move_to(*d3)
    machine.wait_for_screen(lambda s: face(s, c3) == GREY and face(s, d3) == AMBER,
                            "D3 lit instead of C3")
    changed = speaker.size()
    end = speaker.wait_for_sound(machine, changed, "D3")
    assert near(speaker.pitch(start + EDGE, middle - EDGE), 131)
    assert near(speaker.pitch(changed + EDGE, end - EDGE), 147)

    # Up onto the title bar, the button still held: silence, every key let go.
    pointer.move_to(d3[0], SOUNDS[1] + 12)
    machine.wait_for_screen(lambda s: face(s, d3) == GREY, "D3 let go")
    assert speaker.silent(), "the speaker went on after the pointer left the keys"
    machine.mouse_button("left", down=False)
    assert speaker.silent(), "the release off the keys started a sound"
