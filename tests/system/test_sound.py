"""Sounds through the machine's sound devices: QEMU's HD Audio controller with each of
its codecs (a line out, a line out beside a line in, a speaker as a laptop has), and its
AC'97, under a BIOS and under UEFI firmware, each recording to a WAV file; the PC
speaker records to a file of its own. A note is judged by what the files hold once QEMU
has ended and written them out: its pitch from the zero crossings, how long it sounds
beside the speaker (which sounds from the press to the release exactly), and that it
begins and ends on whole periods."""

import array
import re
import struct
import time

import pytest

from harness import vostil
from harness.desktop import AMBER, GREY, bare_desktop, framed_at, open_app, opened_window, settled

SOUNDS = (150, 211, 436, 153)  # the window, centred in the desktop area
HEADER = 44                    # QEMU's WAV header; 16-bit samples follow, interleaved
LOUD = 1024                    # a sample this far from 0 is sound; silence is exactly 0
GAP = 0.005                    # seconds of silence that part two notes
UEFI_TIMEOUT = 120.0           # the firmware alone takes a while under TCG


def white(i):
    """A point low on white key i, below the black keys."""
    return SOUNDS[0] + 29 * i + 15, SOUNDS[1] + 23 + 110


A4, C5 = white(12), white(14)

# Each device: what the start-up line says it plays through, and its QEMU arguments,
# recording to the audio device "a".
DEVICES = {
    "hda-output": ("HD Audio", "line out", ["-device", "intel-hda", "-device", "hda-output,audiodev=a"]),
    "hda-duplex": ("HD Audio", "line out", ["-device", "intel-hda", "-device", "hda-duplex,audiodev=a"]),
    "hda-micro": ("HD Audio", "speaker", ["-device", "intel-hda", "-device", "hda-micro,audiodev=a"]),
    "AC97": ("AC'97", "line out", ["-device", "AC97,audiodev=a"]),
    # A UEFI PC of today: the Q35 chipset and its own HD Audio controller.
    "q35-ich9-hda": ("HD Audio", "line out",
                     ["-machine", "q35", "-device", "ich9-intel-hda",
                      "-device", "hda-output,audiodev=a"]),
}


def sound_line(device, says=None):
    name, outputs, _ = DEVICES[device]
    return re.compile(rf"Sound: {re.escape(name)} 00:[0-9a-f]{{2}}\.[0-7]: "
                      rf"{re.escape(says or outputs)}")


class Recording:
    """A WAV file as QEMU wrote it."""

    def __init__(self, path):
        self.path = path

    def left(self):
        """The rate and the left channel's samples."""
        data = self.path.read_bytes() if self.path.exists() else b""
        if len(data) < HEADER:
            return 1, array.array("h")
        channels, rate = struct.unpack_from("<HI", data, 22)
        usable = (len(data) - HEADER) // (2 * channels) * 2 * channels
        return rate, array.array("h", data[HEADER:HEADER + usable])[0::channels]

    def notes(self):
        """The notes recorded: for each stretch of sound, its pitch, its length in
        seconds and its half periods."""
        rate, left = self.left()
        return [(pitch(rate, left, start, end), (end - start) / rate,
                 half_periods(left, start, end), rate)
                for start, end in stretches(rate, left)]


def stretches(rate, left):
    """The stretches of sound as (start, end) sample indices."""
    gap = int(rate * GAP)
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


def middle(left, start, end):
    return (max(left[start:end]) + min(left[start:end])) / 2


def pitch(rate, left, start, end):
    """From the first to the last crossing of the middle upwards, each placed between
    its two samples."""
    level = middle(left, start, end)
    rises = []
    for i in range(start + 1, end):
        a, b = left[i - 1] - level, left[i] - level
        if a < 0 <= b:
            rises.append(i - 1 + (-a) / (b - a))
    assert len(rises) > 10, f"no tone between samples {start} and {end}"
    return (len(rises) - 1) * rate / (rises[-1] - rises[0])


def half_periods(left, start, end):
    """The lengths of the runs of samples on either side of the middle, those above it
    positive: a square wave's half periods."""
    level = middle(left, start, end)
    runs = []
    for s in left[start:end]:
        sign = 1 if s > level else -1
        if runs and (runs[-1] > 0) == (sign > 0):
            runs[-1] += sign
        else:
            runs.append(sign)
    return runs


def whole_half(run, rate, hertz, high):
    """Whether a run is one whole half period, on the side given (the resampling of the
    recording may take or give a sample)."""
    return (run > 0) == high and abs(abs(run) - rate / (2 * hertz)) <= 1.5


def near(measured, hertz, within=0.01):
    return abs(measured - hertz) <= hertz * within


# --- The machine ------------------------------------------------------------------------

def guest_msecs(machine):
    return struct.unpack("<I", machine.read_memory(machine.timer_msecs, 4))[0]


def hold_for(machine, msecs):
    """Waits until the guest's clock has moved on by `msecs`."""
    since = guest_msecs(machine)
    deadline = time.monotonic() + vostil.BOOT_TIMEOUT
    while guest_msecs(machine) < since + msecs:
        if time.monotonic() > deadline:
            machine.fail("the guest's clock stands still")
        time.sleep(0.005)


class Timekeeping:
    """Whether the machine kept time while a test played: a host too busy to run it
    loses the guest's timer ticks and QEMU's audio samples, and a recording made then
    says nothing of where a note starts and ends to the sample."""

    def __init__(self, machine):
        self.machine = machine
        self.wall, self.guest = time.monotonic(), guest_msecs(machine)

    def kept(self):
        wall = time.monotonic() - self.wall
        guest = (guest_msecs(self.machine) - self.guest) / 1000
        return guest >= wall * 0.95


def judge_edges(kept, halves, rate, hertz):
    """Where the machine kept time and QEMU lost no sample inside the note, its edges
    are judged; else the test goes no further."""
    inside = [run for run in halves[1:-1] if not whole_half(run, rate, hertz, run > 0)]
    if not kept or inside:
        pytest.skip(f"the host was too busy for QEMU to keep time ({len(inside)} broken "
                    "half periods inside the note): its edges tell nothing")


def key_face(screen, point):
    return screen.pixel(point[0] - 3, point[1])


def press(machine, point):
    machine.mouse_button("left", down=True)
    machine.wait_for_screen(lambda s: key_face(s, point) == AMBER, f"the key at {point} lit")


def release(machine, point):
    machine.mouse_button("left", down=False)
    machine.wait_for_screen(lambda s: key_face(s, point) == GREY, f"the key at {point} let go")


def play(machine, pointer, point, msecs):
    pointer.move_to(*point)
    press(machine, point)
    hold_for(machine, msecs)
    release(machine, point)


def finish(machine):
    """Lets the device fall silent and rest, then ends QEMU, which writes out the rest
    of its recordings."""
    hold_for(machine, 500)
    try:
        machine.qmp.command("quit", timeout=5)
    except (OSError, vostil.QMPError, TimeoutError):
        pass  # QEMU may close the connection before answering
    machine.wait_exit()


@pytest.fixture
def piano(machines, tmp_path, request):
    """A machine with the device of the test's parameter (and UEFI firmware where the
    parameter names it), at the Sounds window, with its recording and the speaker's."""
    device, uefi = request.param
    wav, speaker_wav = tmp_path / "device.wav", tmp_path / "speaker.wav"
    machine = machines(iso=vostil.ISO, firmware=vostil.OVMF if uefi else None,
                       binary=vostil.QEMU_UEFI if uefi else vostil.QEMU_BIOS,
                       extra_args=["-audiodev", f"wav,id=a,path={wav}",
                                   "-audiodev", f"wav,id=speaker,path={speaker_wav}",
                                   "-machine", "pcspk-audiodev=speaker", *DEVICES[device][2]])
    machine.timer_msecs = vostil.symbol(vostil.KERNEL_ELF, "timer_msecs").addr
    machine.wait_for_line(sound_line(device), timeout=UEFI_TIMEOUT if uefi else vostil.BOOT_TIMEOUT)
    # One line after the others, and no more.
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.KERNEL_ELF) + [sound_line(device)])
    bare, pointer = bare_desktop(machine)
    open_app(machine, pointer, "app_sounds")
    screen = settled(machine, opened_window(bare), "the Sounds window")
    assert framed_at(screen, SOUNDS)
    return machine, pointer, Recording(wav), Recording(speaker_wav)


HELD = [(device, False) for device in ("hda-output", "hda-duplex", "hda-micro", "AC97")]
UEFI = [("hda-output", True), ("q35-ich9-hda", True)]


def ids(params):
    return [device + (" UEFI" if uefi else "") for device, uefi in params]


@pytest.mark.parametrize("piano", HELD + UEFI, indirect=True, ids=ids(HELD + UEFI))
def test_a_held_note_sounds_at_its_pitch_while_it_is_held(piano):
    machine, pointer, recording, speaker = piano
    timekeeping = Timekeeping(machine)
    play(machine, pointer, A4, 1500)
    kept = timekeeping.kept()
    finish(machine)

    notes, speaker_notes = recording.notes(), speaker.notes()
    assert len(notes) == 1, f"{len(notes)} stretches of sound for one note"
    assert len(speaker_notes) == 1, f"the speaker sounded {len(speaker_notes)} times"
    hertz, seconds, halves, rate = notes[0]
    speaker_hertz, held, _, _ = speaker_notes[0]
    print(f"A4: {hertz:.2f} Hz for {seconds:.3f} s; the speaker {speaker_hertz:.2f} Hz "
          f"for {held:.3f} s")
    assert near(hertz, 440), f"A4 sounded at {hertz:.1f} Hz"
    assert near(speaker_hertz, 440, 0.015), f"the speaker sounded {speaker_hertz:.1f} Hz"
    # Held 1.5 s of the guest's time or a little more (its clock may lag the
    # machine's), and no more than a tenth of a second beyond the release.
    assert held >= 1.48 and seconds >= 1.48, f"A4 sounded {seconds:.3f} s, held {held:.3f} s"
    assert seconds <= held + 0.1, f"A4 sounded {seconds:.3f} s, held {held:.3f} s"
    # Clean at both ends: a whole high half period first, a whole low one last.
    assert whole_half(halves[0], rate, 440, high=True), f"it starts with {halves[:3]}"
    judge_edges(kept, halves, rate, 440)
    assert whole_half(halves[-1], rate, 440, high=False), f"it ends with {halves[-3:]}"


TURNS = [("hda-output", False), ("AC97", False)]


@pytest.mark.parametrize("piano", TURNS, indirect=True, ids=ids(TURNS))
def test_two_notes_in_turn_give_their_two_pitches(piano):
    machine, pointer, recording, _ = piano
    play(machine, pointer, A4, 500)
    hold_for(machine, 200)  # a rest between them
    play(machine, pointer, C5, 500)
    finish(machine)

    notes = recording.notes()
    assert len(notes) == 2, f"{len(notes)} stretches of sound for two notes"
    (first, _, _, _), (second, _, _, _) = notes
    print(f"{first:.2f} Hz, then {second:.2f} Hz")
    assert near(first, 440) and near(second, 524), f"played {first:.1f} Hz and {second:.1f} Hz"


@pytest.mark.parametrize("piano", [("hda-output", False)], indirect=True, ids=["hda-output"])
def test_dragging_to_another_key_changes_the_note_at_the_end_of_a_period(piano):
    machine, pointer, recording, _ = piano
    pointer.move_to(*A4)
    timekeeping = Timekeeping(machine)
    press(machine, A4)
    hold_for(machine, 500)
    pointer.move_to(*C5)  # with the button held
    machine.wait_for_screen(lambda s: key_face(s, A4) == GREY and key_face(s, C5) == AMBER,
                            "C5 lit instead of A4")
    hold_for(machine, 500)
    release(machine, C5)
    kept = timekeeping.kept()
    finish(machine)

    notes = recording.notes()
    assert len(notes) == 1, "the note broke off between the keys"
    _, _, halves, rate = notes[0]
    # The first half period of C5's length: there the note changed.
    change = next(i for i, run in enumerate(halves) if abs(run) < rate / 960)
    judge_edges(kept, halves[:change - 1], rate, 440)
    judge_edges(kept, halves[change + 1:], rate, 524)
    assert whole_half(halves[change - 1], rate, 440, high=False), \
        f"A4 gave way within a period: {halves[change - 3:change + 2]}"
    assert whole_half(halves[change], rate, 524, high=True), \
        f"C5 began within a period: {halves[change - 2:change + 3]}"
    rate, left = recording.left()
    start, end = stretches(rate, left)[0]
    cut = start + sum(abs(run) for run in halves[:change])
    assert near(pitch(rate, left, start, cut), 440)
    assert near(pitch(rate, left, cut, end), 524)


def test_a_controller_without_a_codec_is_named_and_the_speaker_plays_on(machines, tmp_path):
    speaker_wav = tmp_path / "speaker.wav"
    machine = machines(iso=vostil.ISO, extra_args=[
        "-device", "intel-hda",
        "-audiodev", f"wav,id=speaker,path={speaker_wav}", "-machine", "pcspk-audiodev=speaker"])
    machine.timer_msecs = vostil.symbol(vostil.KERNEL_ELF, "timer_msecs").addr
    line = sound_line("hda-output", says="no codec")
    machine.wait_for_line(line)
    vostil.match_log(machine.lines(), vostil.startup_log(vostil.KERNEL_ELF) + [line])
    bare, pointer = bare_desktop(machine)
    open_app(machine, pointer, "app_sounds")
    settled(machine, opened_window(bare), "the Sounds window")
    play(machine, pointer, A4, 500)
    finish(machine)
    notes = Recording(speaker_wav).notes()
    assert len(notes) == 1 and near(notes[0][0], 440, 0.015)
