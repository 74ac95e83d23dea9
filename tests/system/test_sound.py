"""Sounds through the machine's sound devices: QEMU's HD Audio controller with each of
its codecs, and its AC'97, each recording to a WAV file. A note is held in guest time
(the kernel's own millisecond count, read from its memory) and judged by what the file
holds: its pitch from the zero crossings, how long it sounds, and that it begins and
ends on whole periods. The PC speaker, recorded apart, goes on playing the same notes."""

import array
import re
import struct
import time

import pytest

from harness import vostil
from harness.desktop import AMBER, GREY, bare_desktop, framed_at, open_app, opened_window, settled

SOUNDS = (150, 211, 436, 153)  # the window, centred in the desktop area
HEADER = 44                    # QEMU's WAV header; the samples follow, 16-bit stereo
LOUD = 1024                    # a sample this far from 0 is sound; silence is exactly 0
HOLD_MS = 1500


def white(i):
    """A point low on white key i, below the black keys."""
    return SOUNDS[0] + 29 * i + 15, SOUNDS[1] + 23 + 110


A4, B4, C5 = white(12), white(13), white(14)


class Recording:
    """A WAV file as QEMU writes it: the header's sizes are filled in only at the end,
    so the samples are whatever follows the header so far."""

    def __init__(self, path):
        self.path = path

    def size(self):
        return self.path.stat().st_size if self.path.exists() else 0

    def left(self):
        """The rate and the left channel's samples."""
        data = self.path.read_bytes() if self.path.exists() else b""
        if len(data) < HEADER:
            return 1, array.array("h")
        channels, rate = struct.unpack_from("<HI", data, 22)
        usable = (len(data) - HEADER) // (2 * channels) * 2 * channels
        return rate, array.array("h", data[HEADER:HEADER + usable])[0::channels]

    def wait_for_sound(self, machine, what):
        deadline = time.monotonic() + vostil.BOOT_TIMEOUT
        while not any(abs(s) >= LOUD for s in self.left()[1]):
            if time.monotonic() > deadline:
                machine.fail(f"no sound in the recording for {what}")
            time.sleep(0.02)



def finish(machine):
    """Ends the machine, so that QEMU writes out the rest of its recordings."""
    try:
        machine.qmp.command("quit", timeout=5)
    except (OSError, vostil.QMPError, TimeoutError):
        pass  # QEMU may close the connection before answering
    machine.wait_exit()


def tones(rate, left):
    """The stretches of sound, as (start, end) sample indices, split where at least
    5 ms of silence lie between them."""
    gap = rate // 200
    found, start, last = [], None, None
    for i, s in enumerate(left):
        if abs(s) < LOUD:
            continue
        if start is None:
            start = i
        elif i - last > gap:
            found.append((start, last + 1))
            start = i
        last = i
    if start is not None:
        found.append((start, last + 1))
    return found


def rising_crossings(left, start, end):
    """Where the wave crosses its middle upwards, in samples, interpolated between two
    samples."""
    middle = (max(left[start:end]) + min(left[start:end])) / 2
    times = []
    for i in range(start + 1, end):
        a, b = left[i - 1] - middle, left[i] - middle
        if a < 0 <= b:
            times.append(i - 1 + (-a) / (b - a))
    return times


def pitch(rate, left, start, end):
    rises = rising_crossings(left, start, end)
    assert len(rises) > 10, f"no tone between samples {start} and {end}"
    return (len(rises) - 1) * rate / (rises[-1] - rises[0])


def guest_msecs(machine):
    return struct.unpack("<I", machine.read_memory(TIMER_MSECS, 4))[0]


TIMER_MSECS = None


def key_face(screen, point):
    return screen.pixel(point[0] - 3, point[1])


def press(machine, point):
    machine.mouse_button("left", down=True)
    machine.wait_for_screen(lambda s: key_face(s, point) == AMBER, f"the key at {point} lit")


def release(machine, point):
    machine.mouse_button("left", down=False)
    machine.wait_for_screen(lambda s: key_face(s, point) == GREY, f"the key at {point} let go")


def hold_until(machine, since, msecs):
    """Waits for the guest's clock to pass `since` + `msecs`."""
    deadline = time.monotonic() + vostil.BOOT_TIMEOUT
    while guest_msecs(machine) < since + msecs:
        if time.monotonic() > deadline:
            machine.fail("the guest's clock stands still")
        time.sleep(0.005)
    return guest_msecs(machine)


DEVICES = {
    # The line of the log, and the QEMU arguments of the device, to record to F.
    "hda-output": ("line out", ["-device", "intel-hda", "-device", "hda-output,audiodev=a"]),
    "hda-duplex": ("line out", ["-device", "intel-hda", "-device", "hda-duplex,audiodev=a"]),
    "hda-micro": ("speaker", ["-device", "intel-hda", "-device", "hda-micro,audiodev=a"]),
    "ich9-hda-output": ("line out",
                        ["-device", "ich9-intel-hda", "-device", "hda-output,audiodev=a"]),
    "AC97": ("line out", ["-device", "AC97,audiodev=a"]),
}


def sound_line(device):
    outputs, args = DEVICES[device]
    name = "AC'97" if device == "AC97" else "HD Audio"
    return re.compile(rf"Sound: {re.escape(name)} 00:[0-9a-f]{{2}}\.0: {outputs}")


@pytest.fixture
def piano(machines, tmp_path, request):
    """A machine with the device of the test's parameter, at the Sounds window, with
    the device's recording and the speaker's apart."""
    global TIMER_MSECS
    TIMER_MSECS = vostil.symbol(vostil.KERNEL_ELF, "timer_msecs").addr
    device, firmware = request.param
    wav, speaker_wav = tmp_path / "device.wav", tmp_path / "speaker.wav"
    machine = machines(iso=vostil.ISO, firmware=firmware,
                       binary=vostil.QEMU_UEFI if firmware else vostil.QEMU_BIOS,
                       extra_args=["-audiodev", f"wav,id=a,path={wav}",
                                   "-audiodev", f"wav,id=speaker,path={speaker_wav}",
                                   "-machine", "pcspk-audiodev=speaker", *DEVICES[device][1]])
    machine.wait_for_line(sound_line(device))
    bare, pointer = bare_desktop(machine)
    open_app(machine, pointer, "app_sounds")
    screen = settled(machine, opened_window(bare), "the Sounds window")
    assert framed_at(screen, SOUNDS)
    return machine, pointer, Recording(wav), Recording(speaker_wav)


def half_periods(left, start, end):
    """The lengths of the runs of samples on one side of the middle, signed: the half
    periods of a square wave."""
    runs = []
    for s in left[start:end]:
        sign = 1 if s > 0 else -1
        if runs and (runs[-1] > 0) == (sign > 0):
            runs[-1] += sign
        else:
            runs.append(sign)
    return runs


ALL = [(d, None) for d in DEVICES]


@pytest.mark.parametrize("piano", ALL + [("hda-output", vostil.OVMF)], indirect=True,
                         ids=[d for d in DEVICES] + ["hda-output-ovmf"])
def test_a_held_note_sounds_at_its_pitch_for_as_long_as_it_is_held(piano):
    machine, pointer, recording, speaker = piano
    pointer.move_to(*A4)
    since = guest_msecs(machine)
    press(machine, A4)
    recording.wait_for_sound(machine, "A4")
    held = hold_until(machine, since, HOLD_MS) - since
    release(machine, A4)
    hold_until(machine, guest_msecs(machine), 500)  # the device stops meanwhile
    finish(machine)

    rate, left = recording.left()
    found = tones(rate, left)
    assert len(found) == 1, f"{len(found)} stretches of sound for one note"
    start, end = found[0]
    measured = pitch(rate, left, start, end)
    seconds = (end - start) / rate
    # The speaker sounds from the press to the release: the hold in the machine's time.
    speaker_rate, speaker_left = speaker.left()
    speaker_tones = tones(speaker_rate, speaker_left)
    assert len(speaker_tones) == 1, f"the speaker sounded {len(speaker_tones)} times"
    speaker_start, speaker_end = speaker_tones[0]
    hold = (speaker_end - speaker_start) / speaker_rate
    print(f"A4: {measured:.2f} Hz for {seconds:.3f} s (+{seconds - hold:.3f}); the speaker "
          f"{pitch(speaker_rate, speaker_left, speaker_start, speaker_end):.2f} Hz for "
          f"{hold:.3f} s; held {held} ms of the guest's count")
    import shutil; shutil.copy(recording.path, f"/tmp/sndtest/{machine.args[-1].split(',')[0]}-{len(machine.args)}.wav")
    assert abs(measured - 440) <= 440 * 0.01, f"A4 sounded at {measured:.1f} Hz"
    assert hold >= HOLD_MS / 1000 - 0.02
    assert hold - 0.02 <= seconds <= hold + 0.1, f"A4 sounded {seconds:.3f} s, held {hold:.3f} s"
    # Clean at both ends: it starts on the high half of a period and stops after the
    # low half of one, each of them whole (a sample may go to the resampling).
    halves = half_periods(left, start, end)
    half = rate / 880
    assert halves[0] > 0 and abs(halves[0] - half) <= 1.5, f"it starts with {halves[:3]}"
    assert halves[-1] < 0 and abs(-halves[-1] - half) <= 1.5, f"it ends with {halves[-3:]}"
    assert abs(pitch(speaker_rate, speaker_left, speaker_start, speaker_end) - 440) <= 440 * 0.015
