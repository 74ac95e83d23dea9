// Which sound devices serve, as the start-up line tells and the speaker's
// notes show: none (no line at all), one, a chipset's beside a graphics
// card's HDMI (analog serves, HDMI does not), HDMI alone, AC'97 beside a
// controller without a codec, and more devices than may play at once. The
// speaker's own port writes stay the same wherever devices serve.
#include <gtest/gtest.h>

#include "kernel/sound/sound.h"
#include "kernel/sound/sound_loop.h"
#include "kernel/speaker.h"
#include "kernel/timer.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/fake_sound.h"

namespace {

constexpr uint16_t DEBUG_PORT = 0xE9;
constexpr uint32_t TICK = 480;

class Sound : public ::testing::Test {
protected:
    fake_sound_pci pci;
    fake_hda chipset, graphics;
    fake_ac97 ac97;
    fake_hda_codec laptop = fake_laptop_codec(), hdmi = fake_hdmi_codec();
    bool with_chipset = false, with_graphics = false, with_ac97 = false;

    void SetUp() override
    {
        reset_machine();
        graphics.bar = fake_hda::BASE + 0x10000;
        chipset.codecs[0] = &laptop;
        graphics.codecs[0] = &hdmi;
        machine.on_hlt = [this] { advance(); };
    }

    void TearDown() override
    {
        krn_speaker_also = {};
        krn_timer_sound_cb = nullptr;
    }

    // 10 ms of every device, and the tick.
    void advance()
    {
        chipset.play(TICK);
        graphics.play(TICK);
        ac97.play(TICK);
        krn_timer_handle_intr(nullptr);
    }

    std::string start()
    {
        if (with_chipset)
            pci.add(4, 0x8086, 0x293E, 0x040300, {fake_hda::BASE});
        if (with_graphics)
            pci.add(5, 0x10DE, 0x0E0A, 0x040300, {graphics.bar});
        if (with_ac97)
            pci.add(6, 0x8086, 0x2415, 0x040100, {fake_ac97::MIXER | 1, fake_ac97::BUS_MASTER | 1});
        attach_sound(&pci, with_chipset ? &chipset : nullptr, with_ac97 ? &ac97 : nullptr,
                     with_graphics ? &graphics : nullptr);
        krn_sound_init();
        return machine.written_to(DEBUG_PORT);
    }

    void note(uint32_t freq, int ticks)
    {
        chipset.played.clear();
        graphics.played.clear();
        ac97.played.clear();
        krn_speaker_play(freq);
        for (int i = 0; i < ticks; i++)
            advance();
        krn_speaker_stop();
        for (uint32_t i = 0; i < 2 * KRN_SOUND_LOOP_REST_TICKS; i++)
            advance();
    }

    static bool sounded(const std::vector<uint32_t> &played)
    {
        for (uint32_t frame : played)
            if (frame != 0)
                return true;
        return false;
    }
};

TEST_F(Sound, WithoutASoundDeviceNothingIsSaidAndTheSpeakerIsAlone)
{
    EXPECT_EQ(start(), "");
    EXPECT_EQ(krn_speaker_also.play, nullptr);
    EXPECT_EQ(krn_speaker_also.stop, nullptr);
    EXPECT_EQ(krn_timer_sound_cb, nullptr);
}

TEST_F(Sound, TheChipsetsAnalogOutputsServeAndTheGraphicsCardsHdmiDoesNot)
{
    with_chipset = with_graphics = true;
    EXPECT_EQ(start(), "Sound: HD Audio 00:04.0: speaker, headphones; "
                       "HD Audio 00:05.0: 2 HDMI outputs, not used beside the analog outputs\n");
    note(440, 50);
    EXPECT_TRUE(sounded(chipset.played));
    EXPECT_TRUE(graphics.played.empty());
    EXPECT_EQ(hdmi[4].pin_control, 0);
    EXPECT_FALSE(chipset.running()); // it rests after the note
}

TEST_F(Sound, HdmiServesWhereNothingElseDoes)
{
    with_graphics = true;
    EXPECT_EQ(start(), "Sound: HD Audio 00:05.0: 2 HDMI outputs\n");
    note(440, 20);
    EXPECT_TRUE(sounded(graphics.played));
}

TEST_F(Sound, AControllerWithoutACodecIsNamedAndAnAc97Serves)
{
    with_chipset = with_ac97 = true;
    chipset.codecs[0] = nullptr;
    EXPECT_EQ(start(), "Sound: HD Audio 00:04.0: no codec; AC'97 00:06.0: line out\n");
    note(440, 20);
    EXPECT_TRUE(chipset.played.empty());
    EXPECT_TRUE(sounded(ac97.played));
}

TEST_F(Sound, AnAudioControllerOfAnotherMakeIsLeftAlone)
{
    // An Ensoniq AudioPCI: of the class, with an I/O BAR, its registers its own.
    pci.add(6, 0x1274, 0x1371, 0x040100, {fake_ac97::MIXER | 1, fake_ac97::BUS_MASTER | 1});
    with_ac97 = false;
    attach_sound(&pci, nullptr, &ac97);
    krn_sound_init();
    EXPECT_EQ(machine.written_to(DEBUG_PORT), "");
    for (const port_write &w : machine.writes)
        EXPECT_FALSE(w.port >= fake_ac97::MIXER && w.port < fake_ac97::BUS_MASTER + 0x40) << w;
    EXPECT_EQ(pci.command(6), 0u);
    EXPECT_EQ(krn_speaker_also.play, nullptr);
}

TEST_F(Sound, TwoDevicesPlayAtOnceAndAThirdIsSaidToWait)
{
    with_chipset = with_ac97 = true;
    with_graphics = true;
    fake_hda_codec second = fake_line_out_codec(); // an analog codec on the second one
    graphics.codecs[0] = &second;
    EXPECT_EQ(start(), "Sound: HD Audio 00:04.0: speaker, headphones; HD Audio 00:05.0: line out; "
                       "AC'97 00:06.0: line out, not used: 2 devices play already\n");
    note(524, 20);
    EXPECT_TRUE(sounded(chipset.played));
    EXPECT_TRUE(sounded(graphics.played));
    EXPECT_TRUE(ac97.played.empty());
}

TEST_F(Sound, TheSpeakersPortWritesStayTheSameBesideADevice)
{
    with_ac97 = true; // its registers are ports too: only the speaker's are compared
    start();
    for (uint32_t freq : {440u, 0u}) {
        SCOPED_TRACE(freq);
        machine.writes.clear();
        krn_speaker_play(freq);
        std::vector<port_write> speaker;
        for (const port_write &w : machine.writes)
            if (w.port == 0x42 || w.port == 0x43 || w.port == 0x61)
                speaker.push_back(w);
        // Port 0x61 reads all ones here: its other bits are kept.
        std::vector<port_write> alone = freq ? std::vector<port_write>{{0x43, 0xB6}, {0x42, 0x97},
                                                                       {0x42, 0x0A}, {0x61, 0xFF}}
                                             : std::vector<port_write>{{0x61, 0xFC}};
        EXPECT_EQ(speaker, alone);
        // The speaker's writes come first.
        ASSERT_FALSE(machine.writes.empty());
        EXPECT_EQ(machine.writes[0].port, freq ? 0x43 : 0x61);
    }
}

} // namespace
