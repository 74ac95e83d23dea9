// An Intel High Definition Audio controller (PCI class 04/03): taken from
// the firmware, reset, its codecs found and their output paths searched
// (kernel/sound/hda_codec); then, where sound chooses it, the paths started
// and one output stream that plays a looped buffer.
#pragma once

#include <stdint.h>

#include "kernel/pci/pci.h"
#include "kernel/sound/hda_codec.h"
#include "kernel/sound/sound_loop.h"

constexpr uint32_t KRN_HDA_CLASS = 0x040300; // multimedia, HD Audio
constexpr int KRN_HDA_PATHS = 16;            // output pins served, over all codecs
constexpr int KRN_HDA_CORB_ENTRIES = 256;    // the largest command ring
constexpr int KRN_HDA_BDL_ENTRIES = 2;       // the fewest a stream takes

struct krn_hda_response {
    uint32_t response;
    uint32_t extended; // the codec's address in bits 0-3, unsolicited bit 4
};

struct krn_hda_bdl_entry {
    uint32_t address_low, address_high, length, flags;
};

struct krn_hda_controller {
    krn_hda_link link; // first: the codec's commands come back through it
    // The rings and the buffer list the controller reads and writes itself.
    alignas(128) uint32_t corb[KRN_HDA_CORB_ENTRIES];
    alignas(128) krn_hda_response rirb[KRN_HDA_CORB_ENTRIES];
    alignas(128) krn_hda_bdl_entry bdl[KRN_HDA_BDL_ENTRIES];
    krn_pci_function pci;
    uint32_t base;              // the registers
    uint16_t corb_entries, rirb_entries, rirb_read;
    bool rings_answered;        // the rings have carried an answer
    bool immediate;             // the rings failed: commands go one at a time
    uint16_t codecs;            // those present, by address
    uint32_t stream;            // the output stream descriptor's registers
    krn_hda_path paths[KRN_HDA_PATHS];
    int path_count;
    uint32_t rate;
    uint16_t format;
    // Why it does not serve, or what it lost on the way; `problem_codec` is
    // the codec it concerns, or KRN_HDA_NO_CODEC.
    const char *problem;
    uint8_t problem_codec;
};

constexpr uint8_t KRN_HDA_NO_CODEC = 0xFF;

// Takes the controller at `f` over and reset, and searches its codecs'
// paths into `paths`. Where it has none, or lost a codec, `problem` says why.
void krn_hda_probe(krn_hda_controller *c, krn_pci_function f);
// Whether it has paths to digital (HDMI, DisplayPort) or analog pins.
bool krn_hda_has_paths(const krn_hda_controller *c, bool digital);
// Starts the paths of one sort (digital or analog) and the output stream
// over `frames`, and fills `loop` for them; the stream is seen to run once.
// False, with `problem` set, where it cannot play.
bool krn_hda_start(krn_hda_controller *c, bool digital, krn_sound_loop *loop, uint32_t *frames);
