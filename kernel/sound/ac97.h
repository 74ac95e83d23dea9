// An AC'97 controller (PCI class 04/01, the audio of PCs from about 2000 to
// 2006 and of many virtual machines) and its codec: reset, the master and
// PCM volumes set, and its PCM output playing a looped buffer through a
// list of buffer descriptors kept going on the tick.
#pragma once

#include <stdint.h>

#include "kernel/pci/pci.h"
#include "kernel/sound/sound_loop.h"

constexpr uint32_t KRN_AC97_CLASS = 0x040100; // multimedia, audio
constexpr int KRN_AC97_BDL_ENTRIES = 32;      // the list's fixed length
constexpr uint32_t KRN_AC97_RATE = 48000;     // every codec's rate, unless told otherwise

struct krn_ac97_bdl_entry {
    uint32_t address;
    uint16_t samples; // 16-bit samples, both channels counted
    uint16_t flags;
};

struct krn_ac97_controller {
    alignas(8) krn_ac97_bdl_entry bdl[KRN_AC97_BDL_ENTRIES];
    krn_pci_function pci;
    uint16_t mixer, bus_master; // the codec's registers, the controller's
    const char *problem;        // why it does not serve
};

// Whether the function of the AC'97 class at `f` is one of the controllers
// with Intel's registers (Intel's own and AMD's that copy them, as QEMU's
// does): others of the class (Creative, ESS, VIA, ...) lay theirs out
// otherwise and are left alone.
bool krn_ac97_is_ours(krn_pci_function f);
// Takes the controller at `f` over and resets it and its codec; `problem`
// says why it cannot serve.
void krn_ac97_probe(krn_ac97_controller *c, krn_pci_function f);
// Sets the volumes and the PCM output up over `frames` (one second at
// KRN_AC97_RATE) and fills `loop` for it; the output is seen to run once.
// False, with `problem` set, where it cannot play.
bool krn_ac97_start(krn_ac97_controller *c, krn_sound_loop *loop, uint32_t *frames);
