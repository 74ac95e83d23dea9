// Which sound devices play the system's tones, decided once at start-up.
// Every HD Audio and every AC'97 controller on the PCI bus is tried; their
// analog outputs serve, HDMI and DisplayPort only where no analog output
// exists. The PC speaker plays regardless; the devices that serve play the
// same tone through its krn_speaker_also slots, kept going on the tick.
#pragma once

// After the log's other start-up lines: starts the devices that serve and
// says in one line what was found (nothing where there is no sound device).
// Needs interrupts on.
void krn_sound_init();
