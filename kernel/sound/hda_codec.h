// A High Definition Audio codec as a graph of widgets: its audio function
// group, the paths from an output converter through mixers and selectors
// to each connected output pin, and how such a path is powered, unmuted and
// given the controller's stream. The codec is reached through one command
// slot of the controller, so the same code runs against a fake codec.
#pragma once

#include <stdint.h>

// How the controller carries a verb to a codec and its answer back.
struct krn_hda_link {
    // Sends `verb` (codec address, node and command, as the controller's
    // command entries hold them); false if no answer came.
    bool (*command)(krn_hda_link *link, uint32_t verb, uint32_t *response);
};

enum krn_hda_pin_kind : uint8_t {
    KRN_HDA_LINE_OUT,
    KRN_HDA_SPEAKER,
    KRN_HDA_HEADPHONES,
    KRN_HDA_HDMI,
    KRN_HDA_DISPLAYPORT,
    KRN_HDA_PIN_KINDS
};

constexpr bool krn_hda_is_digital(krn_hda_pin_kind kind)
{
    return kind == KRN_HDA_HDMI || kind == KRN_HDA_DISPLAYPORT;
}

// Widgets from the pin to the converter, the pin first.
constexpr int KRN_HDA_PATH_NODES = 8;

// One output pin and the way to it; `inputs[i]` is the index, in the
// connection list of nodes[i], of nodes[i + 1].
struct krn_hda_path {
    uint8_t codec;
    uint8_t function; // the audio function group's node
    krn_hda_pin_kind kind;
    uint8_t length;
    uint8_t nodes[KRN_HDA_PATH_NODES];
    uint8_t inputs[KRN_HDA_PATH_NODES];
    uint32_t rates; // the converter's sample rates and sizes
};

// The stream rates a path may be given (from the converter's rates).
constexpr uint32_t KRN_HDA_RATE_44100 = 1u << 5;
constexpr uint32_t KRN_HDA_RATE_48000 = 1u << 6;
constexpr uint32_t KRN_HDA_BITS_16 = 1u << 17;

// Finds the codec's audio function group and appends a path for each of
// its connected output pins (line out, speaker, headphones, HDMI,
// DisplayPort) that some converter reaches, at most `capacity` in all, from
// `*count` on. Returns null, or why the codec has no output: it does not
// answer, has no audio function, or no connected output pin.
const char *krn_hda_codec_find_paths(krn_hda_link *link, uint8_t codec, krn_hda_path *paths,
                                     int capacity, int *count);

// Powers the codec's audio function and every widget on the paths, sets
// their converters to stream `tag`, channels from 0, in `format` (as the
// stream descriptor's), enables the pins' outputs and their external
// amplifiers, and opens every amplifier on the way at its 0 dB step, the
// other inputs of the mixers on the way muted. All paths are the codec's.
void krn_hda_codec_start(krn_hda_link *link, const krn_hda_path *paths, int count, uint8_t tag,
                         uint16_t format);
