// The PC speaker: a square wave from timer channel 2 until stopped.
#pragma once

#include <stdint.h>

// Starts or retunes a tone; 0 stops the speaker.
void krn_speaker_play(uint32_t freq);
void krn_speaker_stop();
