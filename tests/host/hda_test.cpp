// The HD Audio controller against a fake one: taken from the firmware
// (its DMA stopped before the reset, its interrupts off), reset, commands
// through the rings or, where they fail, the immediate registers; what it
// says of controllers and codecs that do not answer; and the stream it
// plays, the note in it as the fake codec receives it.
#include <gtest/gtest.h>

#include "kernel/mboot.h"
#include "kernel/sound/hda.h"
#include "kernel/timer.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/fake_sound.h"

namespace {

constexpr int SLOT = 4;
constexpr uint32_t RATE = 48000;
constexpr uint32_t HIGH = 0x20002000, LOW = 0xE000E000;

krn_hda_controller controller;
krn_sound_loop loop;
alignas(4096) uint32_t frames[RATE];

// A PC with 2 GiB whose loader gave only the memory sizes: what lies above
// is free for registers moved from above 4 GiB.
const krn_mboot_info *two_gib()
{
    static krn_mboot_info info = {};
    info.flags = KRN_MBOOT_FLAG_MEMORY;
    info.mem_lower = 639;
    info.mem_upper = (0x80000000 - 0x100000) / 1024;
    return &info;
}

uint32_t address_of(const void *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

class Hda : public ::testing::Test {
protected:
    fake_sound_pci pci;
    fake_hda hda;
    fake_hda_codec codec = fake_line_out_codec();

    void SetUp() override
    {
        reset_machine();
        krn_core_mboot_info = two_gib();
        pci = {};
        hda = {};
        codec = fake_line_out_codec();
        hda.codecs[0] = &codec;
        // Each halt waits for the next tick, while the stream plays on.
        machine.on_hlt = [this] {
            hda.play(RATE / 100);
            krn_timer_handle_intr(nullptr);
        };
    }

    void probe(uint32_t bar_low = fake_hda::BASE | 0x4, uint32_t bar_high = 0)
    {
        // A 64-bit BAR, as Intel's controllers have.
        hda.pci_function = &pci.add(SLOT, 0x8086, 0x2668, KRN_HDA_CLASS, {bar_low, bar_high},
                                    {0x4000, fake_sound_pci::UPPER_HALF});
        attach_sound(&pci, &hda, nullptr);
        krn_hda_probe(&controller, {0, SLOT, 0});
    }

    std::string problem() const
    {
        if (!controller.problem)
            return "";
        if (controller.problem_codec == KRN_HDA_NO_CODEC)
            return controller.problem;
        return "codec " + std::to_string(controller.problem_codec) + " " + controller.problem;
    }
};

TEST_F(Hda, TakenFromTheFirmwareResetAndAskedThroughTheRings)
{
    probe();
    EXPECT_EQ(problem(), "");
    EXPECT_EQ(pci.command(SLOT) & 0x6, 0x6u); // memory and bus mastering
    EXPECT_FALSE(hda.dma_at_reset);
    EXPECT_EQ(hda.resets_seen, 1);
    EXPECT_EQ(hda.gctl, 1u);
    EXPECT_EQ(hda.intctl, 0u);
    EXPECT_EQ(hda.statests, 0); // taken and cleared
    EXPECT_EQ(hda.corb_lbase, address_of(controller.corb));
    EXPECT_EQ(hda.rirb_lbase, address_of(controller.rirb));
    EXPECT_EQ(hda.corb_size & 3, 2);   // 256 entries
    EXPECT_GT(hda.ring_commands, 10);
    EXPECT_EQ(hda.immediate_commands, 0);
    EXPECT_EQ(hda.ring_commands, int(codec.verbs.size()));
    ASSERT_EQ(controller.path_count, 1);
    EXPECT_EQ(controller.paths[0].kind, KRN_HDA_LINE_OUT);
}

TEST_F(Hda, TheRingsServeControllersOfEitherKind)
{
    struct {
        const char *what;
        bool shows_reset, stalls;
    } cases[] = {
        {"QEMU's: no more commands until the answers' flag is cleared", false, true},
        {"a real part: the read pointer's reset bit reads back", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        hda.read_pointer_shows_reset = c.shows_reset;
        hda.stalls_after_rintcnt = c.stalls;
        probe();
        EXPECT_EQ(problem(), "");
        EXPECT_EQ(hda.immediate_commands, 0);
        EXPECT_EQ(controller.path_count, 1);
    }
}

TEST_F(Hda, WhereTheRingsNeverAnswerTheImmediateRegistersServe)
{
    hda.rings_work = false;
    probe();
    EXPECT_EQ(problem(), "");
    EXPECT_TRUE(controller.immediate);
    EXPECT_EQ(hda.immediate_commands, int(codec.verbs.size()));
    EXPECT_EQ(hda.corb_ctl & 2, 0); // the rings stopped for them
    EXPECT_EQ(controller.path_count, 1);
}

TEST_F(Hda, WhatDoesNotAnswerIsNamedAndLeft)
{
    struct {
        const char *what;
        void (*set)(fake_hda &, fake_hda_codec &, uint32_t &bar_low, uint32_t &bar_high);
        const char *problem;
    } cases[] = {
        {"nothing decodes the registers",
         [](fake_hda &h, fake_hda_codec &, uint32_t &, uint32_t &) { h.present = false; },
         "does not answer"},
        {"the reset bit never clears",
         [](fake_hda &h, fake_hda_codec &, uint32_t &, uint32_t &) {
             h.resets = false;
             h.gctl = 1;
         },
         "does not reset"},
        {"no codec",
         [](fake_hda &h, fake_hda_codec &, uint32_t &, uint32_t &) { h.codecs[0] = nullptr; },
         "no codec"},
        {"a codec that is there but silent",
         [](fake_hda &, fake_hda_codec &c, uint32_t &, uint32_t &) { c.answers = false; },
         "codec 0 does not answer"},
        {"neither rings nor immediate registers",
         [](fake_hda &h, fake_hda_codec &, uint32_t &, uint32_t &) {
             h.rings_work = false;
             h.immediate_works = false;
         },
         "codec 0 does not answer"},
        {"an I/O BAR", [](fake_hda &, fake_hda_codec &, uint32_t &low, uint32_t &) { low = 0xC001; },
         "the registers are not memory"},
        {"nothing connected",
         [](fake_hda &, fake_hda_codec &c, uint32_t &, uint32_t &) { c = fake_unconnected_codec(); },
         "codec 0 has no connected output"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        uint32_t low = fake_hda::BASE | 0x4, high = 0;
        c.set(hda, codec, low, high);
        probe(low, high);
        EXPECT_EQ(problem(), c.problem);
        EXPECT_EQ(controller.path_count, 0);
        EXPECT_FALSE(krn_hda_has_paths(&controller, false));
    }
}

TEST_F(Hda, RegistersTheFirmwarePutAbove4GiBAreMovedBelowAndServe)
{
    probe(0x4, 0x2); // at 8 GiB
    EXPECT_EQ(problem(), "");
    uint32_t moved = pci.functions[fake_sound_pci::place(SLOT)].space[4] & ~0xFu;
    EXPECT_EQ(pci.functions[fake_sound_pci::place(SLOT)].space[5], 0u);
    EXPECT_NE(moved, 0u);
    EXPECT_EQ(controller.base, moved);
    EXPECT_EQ(moved % 0x4000, 0u);
    EXPECT_EQ(controller.path_count, 1);
}

TEST_F(Hda, ASilentCodecBesideOneThatAnswersIsNamedAndTheOtherServes)
{
    fake_hda_codec silent = fake_laptop_codec();
    silent.answers = false;
    hda.codecs[0] = &silent;
    hda.codecs[2] = &codec;
    probe();
    EXPECT_EQ(problem(), "codec 0 does not answer");
    ASSERT_EQ(controller.path_count, 1);
    EXPECT_EQ(controller.paths[0].codec, 2);
    EXPECT_FALSE(controller.immediate);
}

TEST_F(Hda, TheStreamPlaysTheBufferRoundAndRoundToTheConverter)
{
    probe();
    ASSERT_TRUE(krn_hda_start(&controller, false, &loop, frames)) << problem();
    EXPECT_FALSE(hda.running()); // seen to run, then halted
    // 48 kHz, 16 bits, two channels, to the converter listening for the stream's tag.
    EXPECT_EQ(hda.sd_fmt, 0x0011);
    EXPECT_EQ(codec[2].format, 0x0011);
    EXPECT_EQ(codec[2].stream >> 4, hda.stream_tag());
    EXPECT_NE(hda.stream_tag(), 0);
    EXPECT_EQ(codec[3].pin_control & 0x40, 0x40);
    // One second in entries that start on 128 bytes.
    EXPECT_EQ(hda.sd_cbl, RATE * 4);
    EXPECT_EQ(hda.sd_lvi, 1);
    EXPECT_EQ(hda.sd_bdpl, address_of(controller.bdl));
    uint32_t covered = 0;
    for (const krn_hda_bdl_entry &e : controller.bdl) {
        EXPECT_EQ(e.address_low, address_of(frames) + covered);
        EXPECT_EQ(e.address_low % 128, 0u);
        covered += e.length;
    }
    EXPECT_EQ(covered, RATE * 4);

    hda.played.clear();
    krn_sound_loop_play(&loop, 440);
    ASSERT_TRUE(hda.running());
    for (int tick = 0; tick < 150; tick++) { // 1.5 s
        hda.play(RATE / 100);
        krn_sound_loop_tick(&loop);
    }
    krn_sound_loop_stop(&loop);
    for (int tick = 0; tick < 50; tick++) {
        hda.play(RATE / 100);
        krn_sound_loop_tick(&loop);
    }
    EXPECT_FALSE(hda.running()); // it rests after the note
    // Silence for the lead, then the note, to a period's end.
    size_t start = 0;
    while (start < hda.played.size() && hda.played[start] == 0)
        start++;
    EXPECT_EQ(start, RATE * KRN_SOUND_LOOP_LEAD_MSECS / 1000);
    size_t end = start;
    while (end < hda.played.size() && hda.played[end] != 0)
        end++;
    int wrong = 0;
    for (size_t i = start; i < end; i++)
        wrong += hda.played[i] != ((i - start) * 440 % RATE * 2 < RATE ? HIGH : LOW);
    EXPECT_EQ(wrong, 0);
    EXPECT_LT((end - start) * 440 % RATE, 440u); // on a period's end
    // As long as it was held, and what silence waits for besides, to a period.
    uint32_t follow = RATE * KRN_SOUND_LOOP_FOLLOW_MSECS / 1000;
    EXPECT_GE(end - start, RATE * 3 / 2 + follow);
    EXPECT_LT(end - start, RATE * 3 / 2 + follow + RATE / 440 + 1);
}

TEST_F(Hda, AStreamThatDoesNotRunIsNamed)
{
    hda.stream_runs = false;
    probe();
    EXPECT_FALSE(krn_hda_start(&controller, false, &loop, frames));
    EXPECT_EQ(problem(), "the stream does not run");
}

TEST_F(Hda, AConverterOf44100HzOnlyGetsAStreamAtThatRate)
{
    codec[2].pcm = 1u << 17 | 1u << 5;
    probe();
    ASSERT_TRUE(krn_hda_start(&controller, false, &loop, frames));
    EXPECT_EQ(hda.sd_fmt, 0x4011);
    EXPECT_EQ(hda.sd_cbl, 44100u * 4);
    EXPECT_EQ(loop.rate, 44100u);
}

} // namespace
