// The AC'97 controller against a fake one: the cold reset and the codec's,
// the volumes, the list of buffer descriptors, a note longer than the list
// lasts kept going by the tick, and what it says where nothing is ready.
#include <gtest/gtest.h>

#include "kernel/sound/ac97.h"
#include "kernel/timer.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/fake_sound.h"

namespace {

constexpr int SLOT = 5;
constexpr uint32_t RATE = KRN_AC97_RATE, TICK = RATE / 100;
constexpr uint32_t LEAD = RATE * KRN_SOUND_LOOP_LEAD_MSECS / 1000;
constexpr uint32_t HIGH = 0x20002000, LOW = 0xE000E000;

krn_ac97_controller controller;
krn_sound_loop loop;
alignas(4096) uint32_t frames[RATE];

uint32_t address_of(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

class Ac97 : public ::testing::Test {
protected:
    fake_sound_pci pci;
    fake_ac97 ac97;

    void SetUp() override
    {
        reset_machine();
        pci = {};
        ac97 = {};
        machine.on_hlt = [this] {
            ac97.play(TICK);
            krn_timer_handle_intr(nullptr);
        };
    }

    void probe(uint32_t mixer = fake_ac97::MIXER | 1, uint32_t bus_master = fake_ac97::BUS_MASTER | 1,
               bool attached = true)
    {
        pci.add(SLOT, 0x8086, 0x2415, KRN_AC97_CLASS, {mixer, bus_master});
        attach_sound(&pci, nullptr, attached ? &ac97 : nullptr);
        krn_ac97_probe(&controller, {0, SLOT, 0});
    }

    // Plays with a tick every 10 ms, or none at all.
    void play_for(uint32_t count, bool ticks = true)
    {
        for (uint32_t n = 0; n < count; n += TICK) {
            ac97.play(TICK);
            if (ticks)
                krn_sound_loop_tick(&loop);
        }
    }

    // How many frames in [from, to) differ from the note begun at `start`.
    int wrong_frames(uint32_t freq, size_t start, size_t from, size_t to) const
    {
        int wrong = 0;
        for (size_t i = from; i < to; i++)
            wrong += ac97.played[i] != ((i - start) * freq % RATE * 2 < RATE ? HIGH : LOW);
        return wrong;
    }
};

TEST_F(Ac97, ResetThenVolumesAndAListOfBothHalvesInTurn)
{
    probe();
    ASSERT_EQ(controller.problem, nullptr);
    EXPECT_EQ(pci.command(SLOT) & 0x5, 0x5u); // I/O and bus mastering
    EXPECT_EQ(ac97.cold_resets, 1);
    EXPECT_EQ(ac97.codec_resets, 1);
    ASSERT_TRUE(krn_ac97_start(&controller, &loop, frames)) << controller.problem;
    EXPECT_EQ(ac97.mixer[0x02], 0x0000); // master: 0 dB, unmuted
    EXPECT_EQ(ac97.mixer[0x04], 0x0000); // headphones
    EXPECT_EQ(ac97.mixer[0x18], 0x0808); // PCM: 0 dB, unmuted
    EXPECT_EQ(ac97.mixer[0x2A] & 1, 0);  // the fixed 48 kHz
    EXPECT_EQ(ac97.bdbar, address_of(controller.bdl));
    for (int i = 0; i < KRN_AC97_BDL_ENTRIES; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(controller.bdl[i].address, address_of(frames + i % 2 * RATE / 2));
        EXPECT_EQ(controller.bdl[i].samples, RATE); // half a second, two samples a frame
        EXPECT_EQ(controller.bdl[i].flags, 1u << 14); // silence should it run out
    }
    EXPECT_FALSE(ac97.running()); // seen to run, then halted
}

TEST_F(Ac97, ANoteOutlastsTheListAndEndsOnAPeriodsEnd)
{
    probe();
    ASSERT_TRUE(krn_ac97_start(&controller, &loop, frames));
    ac97.played.clear();
    krn_sound_loop_play(&loop, 440);
    play_for(RATE * 20); // the 32 entries last 16 s
    ASSERT_EQ(ac97.played.size(), RATE * 20);
    EXPECT_EQ(wrong_frames(440, LEAD, LEAD, ac97.played.size()), 0);
    krn_sound_loop_stop(&loop);
    play_for(RATE / 2);
    size_t end = LEAD;
    while (end < ac97.played.size() && ac97.played[end] != 0)
        end++;
    EXPECT_EQ(wrong_frames(440, LEAD, LEAD, end), 0);
    EXPECT_LT((end - LEAD) * 440 % RATE, 440u);
    EXPECT_LT(end, RATE * 20 + RATE / 10);
    EXPECT_FALSE(ac97.running());
}

TEST_F(Ac97, AnOutputThatRanDryGoesOnAtTheNextTick)
{
    probe();
    ASSERT_TRUE(krn_ac97_start(&controller, &loop, frames));
    ac97.played.clear();
    krn_sound_loop_play(&loop, 440);
    play_for(RATE * 17, false); // no tick for longer than the list lasts
    size_t dry = ac97.played.size();
    EXPECT_EQ(dry, size_t(RATE) * 16);
    play_for(RATE);
    EXPECT_GT(ac97.played.size(), dry + RATE / 2);
}

TEST_F(Ac97, WhatIsNotReadyIsNamed)
{
    struct {
        const char *what;
        void (*set)(fake_ac97 &);
        uint32_t mixer, bus_master;
        bool attached;
        const char *problem;
    } cases[] = {
        {"no codec on the link", [](fake_ac97 &a) { a.codec_ready = false; },
         fake_ac97::MIXER | 1, fake_ac97::BUS_MASTER | 1, true, "no codec"},
        {"a codec whose converters never get ready", [](fake_ac97 &a) { a.analog_ready = false; },
         fake_ac97::MIXER | 1, fake_ac97::BUS_MASTER | 1, true, "the codec is not ready"},
        {"nothing decodes the ports", [](fake_ac97 &) {}, fake_ac97::MIXER | 1,
         fake_ac97::BUS_MASTER | 1, false, "does not answer"},
        {"memory BARs only", [](fake_ac97 &) {}, 0xFEBE0000, 0xFEBD0000, true, "no I/O registers"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.set(ac97);
        probe(c.mixer, c.bus_master, c.attached);
        EXPECT_STREQ(controller.problem, c.problem);
    }
}

} // namespace
