// The PC speaker: a square wave from timer channel 2 until stopped, and
// the same tone through the sound devices' outputs where they serve.
#pragma once

#include <stdint.h>

// Where else a tone plays: the sound devices' outputs, filled once at
// start-up by kernel/sound where any serve. Both slots are null (the speaker
// alone) or both are set.
struct krn_speaker_outputs {
    void (*play)(uint32_t freq); // starts or retunes the same tone, above 0 Hz
    void (*stop)();
};
extern krn_speaker_outputs krn_speaker_also;

// Starts or retunes a tone; 0 stops the speaker. The speaker's own writes
// come first, then the same for the outputs in krn_speaker_also.
void krn_speaker_play(uint32_t freq);
void krn_speaker_stop();
