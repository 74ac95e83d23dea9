// The PC speaker, driven by channel 2 of the 8253/8254 interval timer as a
// square wave. System control port 0x61 gates the channel and connects it to
// the speaker; its other bits belong to others and are written back as read.
// Many PCs have no speaker wired there: kernel/sound hands the same tone to
// the sound devices it found.
#include "kernel/speaker.h"

#include "lib/cpu.h"

namespace {

constexpr uint16_t PIT_CHANNEL2 = 0x42;   // channel 2 counter
constexpr uint16_t PIT_COMMAND = 0x43;    // mode/command register
constexpr uint16_t SYSTEM_CONTROL = 0x61; // system control port B

constexpr uint8_t PIT_CHANNEL2_SQUARE_WAVE = 0xB6; // channel 2, low then high byte, mode 3, binary
constexpr uint32_t PIT_INPUT_HZ = 1193180;         // the timer's input clock
constexpr uint32_t PIT_DIVISOR_MAX = 0xFFFF;       // the counter holds 16 bits

constexpr uint8_t CONTROL_TIMER2_GATE = 0x01;    // channel 2 counts
constexpr uint8_t CONTROL_SPEAKER_ENABLE = 0x02; // channel 2 output drives the speaker
constexpr uint8_t CONTROL_SPEAKER_BITS = CONTROL_TIMER2_GATE | CONTROL_SPEAKER_ENABLE;

} // namespace

krn_speaker_outputs krn_speaker_also;

void krn_speaker_play(uint32_t freq)
{
    if (freq == 0) {
        krn_speaker_stop();
        return;
    }
    // Below 19 Hz the divisor would not fit in 16 bits, and above the input
    // clock it would be 0, which the counter takes as 65536: both are held
    // to the nearest pitch the counter can make.
    uint32_t divisor = PIT_INPUT_HZ / freq;
    if (divisor > PIT_DIVISOR_MAX)
        divisor = PIT_DIVISOR_MAX;
    if (divisor == 0)
        divisor = 1;

    outb(PIT_CHANNEL2_SQUARE_WAVE, PIT_COMMAND);
    outb(divisor & 0xFF, PIT_CHANNEL2);
    outb(divisor >> 8, PIT_CHANNEL2);
    outb(inb(SYSTEM_CONTROL) | CONTROL_SPEAKER_BITS, SYSTEM_CONTROL);
    if (krn_speaker_also.play)
        krn_speaker_also.play(freq);
}

void krn_speaker_stop()
{
    outb(inb(SYSTEM_CONTROL) & ~CONTROL_SPEAKER_BITS, SYSTEM_CONTROL);
    if (krn_speaker_also.stop)
        krn_speaker_also.stop();
}
