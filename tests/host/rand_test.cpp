// The xorshift generator: its sequence, that it never yields 0, and its seed
// taken from the clock.
#include <gtest/gtest.h>

#include "tests/host/fake_cpu.h"
#include "tests/host/runtime.h"

extern uint32_t rand_seed;

namespace {

constexpr uint16_t CMOS_INDEX = 0x70;
constexpr uint16_t CMOS_DATA = 0x71;

// A clock chip that serves its registers through port 0x71 after their number
// went to port 0x70; status A never shows an update. A running clock counts
// its seconds register up on every read, so no two readings agree.
uint8_t cmos_regs[128];
bool clock_running;

void install_clock(uint8_t second, uint8_t minute, uint8_t hour, uint8_t day)
{
    reset_machine();
    clock_running = false;
    for (uint8_t &r : cmos_regs)
        r = 0;
    cmos_regs[0x00] = second, cmos_regs[0x02] = minute, cmos_regs[0x04] = hour;
    cmos_regs[0x07] = day, cmos_regs[0x08] = 1, cmos_regs[0x09] = 24;
    cmos_regs[0x0B] = 0x06; // binary, 24-hour
    machine.on_read = [](uint16_t port) -> uint8_t {
        if (port != CMOS_DATA)
            return 0xFF;
        for (auto w = machine.writes.rbegin(); w != machine.writes.rend(); ++w)
            if (w->port == CMOS_INDEX) {
                uint8_t reg = w->value & 0x7F;
                return reg == 0x00 && clock_running ? cmos_regs[reg]++ : cmos_regs[reg];
            }
        return 0xFF;
    };
}

TEST(Rand, SequenceFromSeedOne)
{
    rand_seed = 1;
    EXPECT_EQ(vos_rand(), 270369u);
    EXPECT_EQ(vos_rand(), 67634689u);
    EXPECT_EQ(rand_seed, 67634689u);
}

TEST(Rand, NeverYieldsZero)
{
    for (uint32_t seed : {1u, 0x80000000u, 0xFFFFFFFFu, 0x3B07171Fu}) {
        rand_seed = seed;
        for (int i = 0; i < 100000; i++)
            ASSERT_NE(vos_rand(), 0u) << "seed " << seed << " draw " << i;
    }
}

TEST(Rand, SeedIsSecondMinuteHourDayOfTheClock)
{
    struct {
        uint8_t second, minute, hour, day;
        uint32_t seed;
    } cases[] = {
        {59, 7, 23, 31, 0x3B07171F},
        {1, 0, 0, 0, 0x01000000},
        {0, 0, 0, 1, 0x00000001},
        {0, 0, 12, 0, 0x00000C00},
        // Midnight on day 0 would seed 0, from which xorshift never leaves.
        {0, 0, 0, 0, 1},
    };
    for (const auto &c : cases) {
        install_clock(c.second, c.minute, c.hour, c.day);
        rand_seed = 0xDEADBEEF;
        vos_rand_init();
        EXPECT_EQ(rand_seed, c.seed) << int(c.second) << " " << int(c.minute) << " "
                                     << int(c.hour) << " " << int(c.day);
    }
}

TEST(Rand, FailedClockReadSeedsOne)
{
    install_clock(0, 30, 12, 15);
    clock_running = true;
    rand_seed = 0xDEADBEEF;
    vos_rand_init();
    EXPECT_EQ(rand_seed, 1u);
    EXPECT_EQ(machine.written_to(0xE9), "RTC: Failed to read current time\n");
}

} // namespace
