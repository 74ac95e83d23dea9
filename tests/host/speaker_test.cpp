// The PC speaker as the hardware sees it: the bytes for timer channel 2 and
// the two speaker bits of port 0x61, and the diagnostic beep in timer time.
#include <gtest/gtest.h>

#include "kernel/debug.h"
#include "kernel/speaker.h"
#include "kernel/timer.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint16_t PIT_CHANNEL2 = 0x42;
constexpr uint16_t PIT_COMMAND = 0x43;
constexpr uint16_t SYSTEM_CONTROL = 0x61;

// Port 0x61 reads back what was last written to it, starting from `initial`.
uint8_t system_control_initial;

uint8_t system_control_now()
{
    std::vector<port_write> w = machine.writes_to(SYSTEM_CONTROL);
    return w.empty() ? system_control_initial : w.back().value;
}

class Speaker : public ::testing::Test {
protected:
    void SetUp() override { power_on(0x00); }

    static void power_on(uint8_t system_control)
    {
        reset_machine();
        system_control_initial = system_control;
        machine.on_read = [](uint16_t port) -> uint8_t {
            return port == SYSTEM_CONTROL ? system_control_now() : 0xFF;
        };
    }
};

TEST_F(Speaker, PlayProgramsTheDivisorThenOpensTheGate)
{
    struct {
        uint32_t freq;
        uint16_t divisor;
    } cases[] = {
        {440, 2711}, // 0x0A97
        {1000, 1193},
        {20, 59659},
        {19, 62798},
        // Out of the counter's reach: the nearest pitch it can make.
        {18, 0xFFFF},
        {1, 0xFFFF},
        {1193180, 1},
        {4000000, 1},
    };
    for (const auto &c : cases) {
        power_on(0x00);
        krn_speaker_play(c.freq);
        EXPECT_EQ(machine.writes, (std::vector<port_write>{
                                      {PIT_COMMAND, 0xB6},
                                      {PIT_CHANNEL2, uint8_t(c.divisor & 0xFF)},
                                      {PIT_CHANNEL2, uint8_t(c.divisor >> 8)},
                                      {SYSTEM_CONTROL, 0x03},
                                  }))
            << c.freq << " Hz";
    }
}

TEST_F(Speaker, Play440SendsTheDivisorLowByteFirst)
{
    krn_speaker_play(440);
    EXPECT_EQ(machine.written_to(PIT_COMMAND), "\xB6");
    EXPECT_EQ(machine.written_to(PIT_CHANNEL2), "\x97\x0A");
}

TEST_F(Speaker, OnlyTheTwoSpeakerBitsOfPort61Change)
{
    for (uint8_t initial : {0x00, 0x03, 0x30, 0xFC, 0xFF, 0x4D}) {
        SCOPED_TRACE(::testing::Message() << "port 0x61 at " << int(initial));
        power_on(initial);
        krn_speaker_play(440);
        EXPECT_EQ(system_control_now(), initial | 0x03);
        krn_speaker_play(880); // retuning leaves the gate open
        EXPECT_EQ(system_control_now(), initial | 0x03);
        krn_speaker_stop();
        EXPECT_EQ(system_control_now(), initial & 0xFC);
        krn_speaker_stop(); // a second stop is harmless
        EXPECT_EQ(system_control_now(), initial & 0xFC);
    }
}

TEST_F(Speaker, PlayZeroStopsWithoutTouchingTheTimer)
{
    power_on(0xF7);
    krn_speaker_play(0);
    EXPECT_EQ(machine.writes, (std::vector<port_write>{{SYSTEM_CONTROL, 0xF4}}));
}

// What the sound devices are told, and after how many port writes.
std::vector<std::pair<uint32_t, size_t>> outputs_heard; // (frequency, 0 for a stop)

TEST_F(Speaker, TheOutputsHearEachToneAfterTheSpeakersOwnWrites)
{
    outputs_heard.clear();
    krn_speaker_also = {
        [](uint32_t freq) { outputs_heard.push_back({freq, machine.writes.size()}); },
        [] { outputs_heard.push_back({0, machine.writes.size()}); },
    };
    krn_speaker_play(440);
    krn_speaker_play(0);
    krn_speaker_stop();
    krn_speaker_also = {};
    EXPECT_EQ(machine.writes, (std::vector<port_write>{{PIT_COMMAND, 0xB6},
                                                       {PIT_CHANNEL2, 0x97},
                                                       {PIT_CHANNEL2, 0x0A},
                                                       {SYSTEM_CONTROL, 0x03},
                                                       {SYSTEM_CONTROL, 0x00},
                                                       {SYSTEM_CONTROL, 0x00}}));
    EXPECT_EQ(outputs_heard, (std::vector<std::pair<uint32_t, size_t>>{{440, 4}, {0, 5}, {0, 6}}));
}

TEST_F(Speaker, BeepAlternatesToneAndSilenceOfEqualLength)
{
    // Each halt ends at the next timer interrupt, 10 ms on; the writes made
    // before it were made at the time it ended.
    static std::vector<size_t> writes_at_tick;
    writes_at_tick.clear();
    machine.on_hlt = [] {
        writes_at_tick.push_back(machine.writes.size());
        krn_timer_handle_intr(nullptr);
    };

    krn_debug_beep(440, 30, 2);

    std::vector<std::pair<uint32_t, uint8_t>> gate; // (ms since the call, port 0x61)
    for (size_t i = 0; i < machine.writes.size(); i++) {
        if (machine.writes[i].port != SYSTEM_CONTROL)
            continue;
        uint32_t ticks = 0;
        while (ticks < writes_at_tick.size() && writes_at_tick[ticks] <= i)
            ticks++;
        gate.push_back({ticks * 10, machine.writes[i].value});
    }
    EXPECT_EQ(gate, (std::vector<std::pair<uint32_t, uint8_t>>{
                        {0, 0x03}, {30, 0x00}, {60, 0x03}, {90, 0x00}}));
    EXPECT_EQ(writes_at_tick.size(), 12u); // it returns after the last silence
    EXPECT_EQ(machine.written_to(PIT_CHANNEL2), "\x97\x0A\x97\x0A");
}

TEST_F(Speaker, BeepOfCountZeroDoesNothing)
{
    machine.on_hlt = [] { krn_timer_handle_intr(nullptr); };
    krn_debug_beep(440, 100, 0);
    EXPECT_TRUE(machine.writes.empty());
    EXPECT_EQ(machine.halts, 0u);
}

} // namespace
