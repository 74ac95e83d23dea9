// An HD Audio codec's output paths, searched over codec graphs given as
// tables of widgets (QEMU's line-out codec, a laptop's with its speaker and
// headphones behind mixers, one with nothing connected, a graphics card's
// HDMI), graphs that answer nonsense, and what starting the paths sets in
// the codec: power, stream and format, amplifiers, pins and EAPD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/sound/hda_codec.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/fake_sound.h"

namespace {

// Feeds invented codec graphs to krn_hda_codec_find_paths and krn_hda_codec_start and checks what
// comes back. A test builds or alters a fake codec, find() runs the search over a link that hands
// verbs straight to the fake, and the paths found are compared as short strings. The start tests
// then pass those same paths to krn_hda_codec_start over a second link to the same fake, and read
// the settings out of its widgets. Changes to a fake must therefore come before find(), since the
// paths carry what the search read.
constexpr int PATHS = 16;

// The codecs answer directly, as through a controller that never fails.
struct direct_link {
    // Must stay the first member: command() gets a pointer to this link and casts it back to the
    // whole direct_link.
    krn_hda_link link;
    fake_hda_codec *codec;
    size_t answer_limit = SIZE_MAX; // verbs it answers before it falls silent
};

// The limit is tested before the verb reaches the fake, so a refused verb isn't counted: with a
// limit of 12 the fake's list stops at 12 however often the driver asks again. The limit counts
// all verbs the codec has seen, earlier searches included.
bool command(krn_hda_link *link, uint32_t verb, uint32_t *response)
{
    auto *d = reinterpret_cast<direct_link *>(link);
    if (!d->codec->answers || d->codec->verbs.size() >= d->answer_limit)
        return false;
    *response = d->codec->answer(verb);
    return true;
}

struct found {
    const char *problem;
    std::vector<krn_hda_path> paths;
};

// The paths are copied out of the local array, so they outlive the call; the link doesn't, and a
// test that goes on to start them makes its own.
found find(fake_hda_codec &codec, size_t answer_limit = SIZE_MAX)
{
    direct_link d = {{command}, &codec, answer_limit};
    krn_hda_path paths[PATHS];
    int count = 0;
    const char *problem = krn_hda_codec_find_paths(&d.link, 0, paths, PATHS, &count);
    return {problem, std::vector<krn_hda_path>(paths, paths + count)};
}

// A path as text: "speaker 14>0c>02".
std::string text(const krn_hda_path &p)
{
    // Indexed by the path's kind, so the order has to follow the driver's enumeration.
    static const char *kinds[] = {"line out", "speaker", "headphones", "HDMI", "DisplayPort"};
    std::string s = kinds[p.kind];
    for (int i = 0; i < p.length; i++) {
        char node[8];
        snprintf(node, sizeof node, "%s%02x", i ? ">" : " ", p.nodes[i]);
        s += node;
    }
    return s;
}

std::vector<std::string> texts(const found &f)
{
    std::vector<std::string> result;
    for (const krn_hda_path &p : f.paths)
        result.push_back(text(p));
    return result;
}

// The connections hold raw list entries, range marks included, not just node numbers.
fake_widget mixer(std::vector<uint16_t> connections, bool in_amp = true)
{
    fake_widget w;
    w.caps = fake_caps(FAKE_WIDGET_MIXER, in_amp, false);
    w.connections = std::move(connections);
    return w;
}

fake_widget selector(std::vector<uint16_t> connections)
{
    fake_widget w;
    w.caps = fake_caps(FAKE_WIDGET_SELECTOR, false, true);
    w.connections = std::move(connections);
    return w;
}

// The pin can always drive an output, whatever the device. A line-in or microphone built here thus
// differs from an output only in its configuration, which is what the search has to go by.
fake_widget out_pin(uint32_t device, std::vector<uint16_t> connections, uint32_t port = 0)
{
    fake_widget w;
    w.caps = fake_caps(FAKE_WIDGET_PIN, false, false);
    w.pin_caps = FAKE_PIN_OUT;
    w.config = fake_config(port, device);
    w.connections = std::move(connections);
    return w;
}

TEST(HdaCodec, PathsFromEachConnectedOutputPinToAConverter)
{
    struct {
        const char *what;
        // A plain function pointer: the lambdas below convert to it because they capture nothing.
        fake_hda_codec (*build)();
        std::vector<std::string> paths;
        const char *problem;
    } cases[] = {
        {"QEMU's line out", fake_line_out_codec, {"line out 03>02"}, nullptr},
        {"a laptop: speaker and headphones behind a mixer, an unconnected line out",
         fake_laptop_codec, {"speaker 14>0c>02", "headphones 15>0c>02"}, nullptr},
        {"nothing connected", fake_unconnected_codec, {}, "has no connected output"},
        {"a graphics card's HDMI", fake_hdmi_codec, {"HDMI 04>02", "HDMI 05>02"}, nullptr},
        {"a modem, no audio function",
         [] {
             fake_hda_codec c = fake_line_out_codec();
             c.function_type = 2;
             return c;
         },
         {}, "has no audio function"},
        {"the shortest way, through a selector behind a mixer",
         [] {
             fake_hda_codec c = fake_line_out_codec();
             // The way listed first is the longer one, 03>10>12>13>02. A search that went deep
             // first would return it instead of 03>11>14>02.
             c[3] = out_pin(FAKE_LINE_OUT, {0x10, 0x11});
             c[0x10] = mixer({0x12});
             c[0x12] = mixer({0x13});
             c[0x13] = mixer({2});
             c[0x11] = selector({0x14});
             c[0x14] = mixer({2});
             return c;
         },
         {"line out 03>11>14>02"}, nullptr},
        {"mixers in a ring, the converter beyond",
         [] {
             fake_hda_codec c = fake_line_out_codec();
             c[3] = out_pin(FAKE_SPEAKER, {0x10}, 2);
             c[0x10] = mixer({0x11});
             // Leads back to 10 before it leads on to 12, so a search that forgot where it had
             // been would circle here.
             c[0x11] = mixer({0x10, 0x12});
             c[0x12] = mixer({0x11, 2});
             return c;
         },
         {"speaker 03>10>11>12>02"}, nullptr},
        {"a list in long form with a range",
         [] {
             fake_hda_codec c = fake_line_out_codec();
             // In long form bit 15 marks the end of a range begun by the entry before it: 10 to
             // 12, so 10, 11 and 12. Only the last leads to the converter.
             c[3] = out_pin(FAKE_HP_OUT, {0x10, 0x8000 | 0x12});
             c[3].long_form = true;
             c[0x10] = mixer({0x30}); // nowhere
             c[0x11] = mixer({0x30});
             c[0x12] = mixer({2});
             c[0x30] = mixer({});
             return c;
         },
         {"headphones 03>12>02"}, nullptr},
        {"a short list with a range",
         [] {
             fake_hda_codec c = fake_line_out_codec();
             // In short form the range mark is bit 7: 10 to 13, then 15 by itself.
             c[3] = out_pin(FAKE_LINE_OUT, {0x10, 0x80 | 0x13, 0x15});
             for (int n : {0x10, 0x11, 0x12, 0x15})
                 c[n] = mixer({});
             c[0x13] = mixer({2});
             return c;
         },
         {"line out 03>13>02"}, nullptr},
        {"only inputs and a plain S/PDIF jack",
         [] {
             fake_hda_codec c = fake_line_out_codec();
             // Both pins connect straight to the converter, so only their kind can rule them out.
             c[3] = out_pin(FAKE_SPDIF_OUT, {2});
             c[4] = out_pin(FAKE_LINE_IN, {2});
             return c;
         },
         {}, "has no connected output"},
        {"a pin that reaches no converter",
         [] {
             fake_hda_codec c = fake_line_out_codec();
             // Pin 04 does connect to the converter, so a search that passed through pins would
             // wrongly report 03>04>02.
             c[3].connections = {0x04};
             c[4] = out_pin(FAKE_MIC_IN, {2});
             return c;
         },
         {}, "has no connected output"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        fake_hda_codec codec = c.build();
        found f = find(codec);
        EXPECT_EQ(texts(f), c.paths);
        EXPECT_STREQ(f.problem, c.problem);
    }
}

TEST(HdaCodec, NonsenseIsBoundedAndNoSearchRunsAway)
{
    reset_machine();
    // Every widget of a full table connects to many others, and none is a
    // converter: each pin's search gives up.
    fake_hda_codec codec;
    for (int n = 2; n < 256; n++) {
        codec[n] = mixer({});
        // The sixteen targets are distinct and wrap within nodes 2 to 255: node 2 with k = 1 gives
        // 2 + 39 % 254 = 41.
        for (int k = 1; k <= 16; k++)
            codec[n].connections.push_back(uint16_t(2 + (n + k * 37) % 254));
    }
    codec[2] = out_pin(FAKE_LINE_OUT, {3, 4, 5, 6});
    // 300 doesn't fit in an eight-bit node number, and node 2 is itself a pin.
    codec[200] = out_pin(FAKE_SPEAKER, {2, 300, 0xFF});
    found f = find(codec);
    EXPECT_TRUE(f.paths.empty());
    EXPECT_STREQ(f.problem, "has no connected output");
    // About twenty verbs for each of the 254 widgets, both searches together. Following sixteen
    // connections afresh at every step would make 4096 visits at the third level alone.
    EXPECT_LT(codec.verbs.size(), 5000u);

    // A function that claims nodes beyond a verb's reach, all ones for every
    // parameter: no kind of pin that it could mean.
    fake_hda_codec wild;
    wild.function_type = 0xFFFFFFFF;
    wild[2].caps = 0xFFFFFFFF;
    wild[2].pin_caps = 0xFFFFFFFF;
    wild[2].config = 0xFFFFFFFF;
    wild[250] = wild[2];
    found g = find(wild);
    EXPECT_TRUE(g.paths.empty());
}

TEST(HdaCodec, ACodecThatDoesNotAnswerOrStopsIsSaidSo)
{
    reset_machine();
    fake_hda_codec silent = fake_laptop_codec();
    silent.answers = false;
    EXPECT_STREQ(find(silent).problem, "does not answer");

    fake_hda_codec stops = fake_laptop_codec();
    // Twelve verbs get the search under way but not to its end. Silence then has its own message,
    // and no half-searched path is handed over.
    found f = find(stops, 12);
    EXPECT_STREQ(f.problem, "stopped answering");
    EXPECT_TRUE(f.paths.empty());
    EXPECT_EQ(stops.verbs.size(), 12u); // asked nothing more once silent
}

TEST(HdaCodec, StartingPowersAndOpensEveryWidgetOnThePathsAndNothingElse)
{
    reset_machine();
    fake_hda_codec codec = fake_laptop_codec();
    // A zero here means the widget states no amplifier range of its own, not that it has no gain;
    // the 0x40 expected below depends on that.
    codec[0x0C].in_amp = 0; // its amplifiers as the function's
    codec[0x15].eapd = 0x01; // the BTL bit, kept
    found f = find(codec);
    ASSERT_EQ(f.paths.size(), 2u);
    direct_link d = {{command}, &codec};
    // Two paths, stream 1, and format 0x0011: 48 kHz, 16 bits, two channels. The paths share mixer
    // 0c and converter 02, so setting up the second must not undo the first.
    krn_hda_codec_start(&d.link, f.paths.data(), 2, 1, 0x0011);

    // Node 1 must not have become a widget; count looks without adding an entry.
    EXPECT_EQ(codec.widgets.count(1), 0u);
    fake_widget &dac = codec[2];
    // Power state 0 is fully on; the untouched widgets further down are still in 3, the lowest.
    EXPECT_EQ(dac.power, 0);
    EXPECT_EQ(dac.stream, 0x10); // stream 1, channels from 0
    EXPECT_EQ(dac.format, 0x0011);
    EXPECT_EQ(dac.amp_value(true, 0, false), 0x40); // 0 dB, unmuted
    EXPECT_EQ(dac.amp_value(true, 0, true), 0x40);
    fake_widget &mix = codec[0x0C];
    EXPECT_EQ(mix.power, 0);
    EXPECT_EQ(mix.amp_value(false, 0, false), 0x40); // from the converter
    EXPECT_EQ(mix.amp_value(false, 0, true), 0x40);
    // 0x80 is the mute bit with a gain of zero. Opening every input of the mixer would let the
    // loopback be heard.
    EXPECT_EQ(mix.amp_value(false, 1, false), 0x80); // the loopback stays muted
    EXPECT_EQ(mix.amp_value(false, 1, true), 0x80);
    for (int pin : {0x14, 0x15}) {
        SCOPED_TRACE(pin);
        fake_widget &w = codec[pin];
        EXPECT_EQ(w.power, 0);
        EXPECT_EQ(w.select, 0);
        EXPECT_TRUE(w.open(true, 0));
        // Bit 1 switches the external amplifier on. For pin 15 it joins the bit set beforehand:
        // 0x01 | 0x02 = 0x03.
        EXPECT_EQ(w.eapd & 0x02, 0x02);
    }
    EXPECT_EQ(codec[0x14].pin_control, 0x40);        // out
    EXPECT_EQ(codec[0x15].pin_control, 0x40 | 0x80); // out, headphone drive
    EXPECT_EQ(codec[0x15].eapd, 0x03);
    // Widgets on no path are left as they were.
    for (int other : {3, 0x0D, 0x0E, 0x18, 0x1A, 0x1B}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(codec[other].power, 3);
        EXPECT_EQ(codec[other].stream, 0);
        EXPECT_EQ(codec[other].pin_control, 0);
        EXPECT_TRUE(codec[other].amp.empty());
    }
}

TEST(HdaCodec, ADigitalConverterIsEnabledAndTheRatesAreTheConverters)
{
    reset_machine();
    fake_hda_codec codec = fake_hdmi_codec();
    // Set before the search, which copies the converter's rates into each path. Bit 17 stands for
    // 16-bit samples, bit 5 for the rate.
    codec[2].pcm = 1u << 17 | 1u << 5; // 44.1 kHz only
    found f = find(codec);
    ASSERT_EQ(f.paths.size(), 2u);
    EXPECT_EQ(f.paths[0].rates, 1u << 17 | 1u << 5);
    direct_link d = {{command}, &codec};
    // Bit 14 of the format selects the 44.1 kHz base; the rest is as in 0x0011. Both pins hang on
    // converter 02, so one stream feeds the two.
    krn_hda_codec_start(&d.link, f.paths.data(), 2, 1, 0x4011);
    EXPECT_EQ(codec[2].digital & 1, 1);
    EXPECT_EQ(codec[2].format, 0x4011);
    EXPECT_EQ(codec[4].pin_control, 0x40);
    EXPECT_EQ(codec[5].pin_control, 0x40);
}

} // namespace
