// The buffer a sound device plays round and round: one second of 16-bit
// stereo frames, which holds a whole number of periods of any tone of whole
// hertz, so the device plays it at the exact pitch with no help from us. A
// tone starts and ends only on whole periods, far enough ahead of where the
// device reads that it has not fetched that far yet; the bit it is still
// reading behind that point is put right on the tick, once it has left it.
#pragma once

#include <stdint.h>

// A frame: the left sample in the low half, the right one in the high half.
// A tone is a square wave, each period its high half first: the frame `i`
// frames after a tone of f Hz began is high while i * f mod rate < rate / 2.
constexpr uint32_t KRN_SOUND_LOOP_RATE_MAX = 48000; // frames a second, the most we play
// A square wave at full scale is harsh: a quarter of it.
constexpr int16_t KRN_SOUND_LOOP_AMPLITUDE = 8192;
// How far ahead of the device's position a change is made: more than any
// device takes at once (QEMU's HD Audio codec up to 43 ms).
constexpr uint32_t KRN_SOUND_LOOP_LEAD_MSECS = 45;
// Silence comes this much later still: a note that follows as soon (a
// drag to the next key) goes on from the end of the last.
constexpr uint32_t KRN_SOUND_LOOP_FOLLOW_MSECS = 20;
// How long silence plays before the device stops: a device may have taken
// that much that it has not played yet, and loses it when stopped (QEMU's
// keep some tens of milliseconds).
constexpr uint32_t KRN_SOUND_LOOP_REST_TICKS = 25;

struct krn_sound_loop;

// What the device does for its loop, filled by its driver.
struct krn_sound_loop_device {
    // Plays the buffer from its first frame, round and round; false if the
    // device did not start.
    bool (*start)(krn_sound_loop *loop);
    void (*halt)(krn_sound_loop *loop);
    // The frame the device fetches next, below the loop's rate.
    uint32_t (*position)(krn_sound_loop *loop);
    // On each tick while it plays: what the device needs to go on; may be null.
    void (*keep_going)(krn_sound_loop *loop);
};

struct krn_sound_loop {
    uint32_t *frames; // `rate` of them: one second
    uint32_t rate;
    krn_sound_loop_device device;
    void *owner; // the driver's record of the device
    bool running;
    // What the buffer holds: a tone of `freq` Hz (0: silence) whose periods
    // start at frame `anchor`, except in [behind, anchor) while `catching_up`:
    // there it still holds what played before, which ends at `anchor` on a
    // whole period.
    uint32_t freq, anchor, behind;
    bool catching_up;
    uint32_t silent_ticks; // since the buffer became all silence
};

void krn_sound_loop_init(krn_sound_loop *loop, uint32_t *frames, uint32_t rate,
                         const krn_sound_loop_device &device, void *owner);
// Starts the tone the lead from now, or moves to it at the end of the
// period then sounding; `freq` above half the rate is held there.
void krn_sound_loop_play(krn_sound_loop *loop, uint32_t freq);
// Silence from the end of the period then sounding; then, on a later tick,
// the device stops.
void krn_sound_loop_stop(krn_sound_loop *loop);
// From the timer's interrupt.
void krn_sound_loop_tick(krn_sound_loop *loop);
