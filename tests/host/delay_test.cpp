// The delay against the timer's millisecond count, with a machine whose every
// halt ends at the next timer interrupt.
#include <gtest/gtest.h>

#include "kernel/timer.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/runtime.h"

namespace {

class Delay : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        machine.on_hlt = [] { krn_timer_handle_intr(nullptr); };
    }
    // The timer time that one sleep took.
    static uint32_t timed_sleep(uint32_t msecs)
    {
        uint32_t start = krn_timer_get_msecs();
        vos_sleep(msecs);
        return krn_timer_get_msecs() - start;
    }
};

TEST_F(Delay, LastsAtLeastTheTimeAskedToTheNextTick)
{
    struct {
        uint32_t msecs, elapsed;
    } cases[] = {{0, 0}, {1, 10}, {9, 10}, {10, 10}, {11, 20}, {25, 30}, {1000, 1000}};
    for (const auto &c : cases) {
        machine.halts = 0;
        EXPECT_EQ(timed_sleep(c.msecs), c.elapsed) << "sleep(" << c.msecs << ")";
        EXPECT_EQ(machine.halts, c.elapsed / 10) << "sleep(" << c.msecs << ")";
    }
}

TEST_F(Delay, HaltsEndedByOtherInterruptsDoNotShortenIt)
{
    // Only every third interrupt is the timer's.
    machine.on_hlt = [] {
        if (machine.halts % 3 == 0)
            krn_timer_handle_intr(nullptr);
    };
    EXPECT_EQ(timed_sleep(50), 50u);
    EXPECT_EQ(machine.halts, 15u);
}

// The count wraps after 49.7 days of uptime.
TEST_F(Delay, CountsRightAcrossTheWrapOfTheMillisecondCount)
{
    timer_msecs = 0xFFFFFFFFu - 25;
    uint32_t start = krn_timer_get_msecs();
    EXPECT_EQ(timed_sleep(60), 60u);
    EXPECT_LT(krn_timer_get_msecs(), start) << "the count did not wrap during the sleep";
}

} // namespace
