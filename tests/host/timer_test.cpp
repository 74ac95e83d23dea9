// The interval timer: its programming, the millisecond count, the ticks it
// queues and the CPU load.
#include <gtest/gtest.h>

#include "kernel/event.h"
#include "kernel/interrupt.h"
#include "kernel/timer.h"
#include "tests/host/fake_cpu.h"

namespace {

class Timer : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        krn_timer_is_cpu_idle = 0;
        krn_timer_get_cpu_usage(); // a fresh interval
        krn_event event;
        while (krn_event_pop(&event) == 0) {
        }
    }

    static void ticks(int count, bool idle)
    {
        krn_timer_is_cpu_idle = idle;
        for (int i = 0; i < count; i++)
            krn_timer_handle_intr(nullptr);
        krn_timer_is_cpu_idle = 0;
    }
};

TEST_F(Timer, InitProgramsChannelZeroForOneHundredHertz)
{
    krn_timer_init();
    EXPECT_EQ(machine.writes_to(0x43), (std::vector<port_write>{{0x43, 0x36}}));
    EXPECT_EQ(machine.writes_to(0x40), (std::vector<port_write>{{0x40, 0x9B}, {0x40, 0x2E}}));
    EXPECT_EQ(machine.written_to(0xE9), "Initializing timer... ok\n");
    EXPECT_EQ(krn_interrupt_handlers[32], krn_timer_handle_intr);
}

TEST_F(Timer, EachInterruptIsTenMillisecondsAndQueuesATick)
{
    uint32_t start = krn_timer_get_msecs();
    ticks(1000, false);
    EXPECT_EQ(krn_timer_get_msecs() - start, 10000u);

    // Nobody took the ticks out: they merged into one, the newest.
    krn_event event;
    ASSERT_EQ(krn_event_pop(&event), 0);
    EXPECT_EQ(event.type, KRN_EVENT_TICK);
    EXPECT_EQ(event.data, krn_timer_get_msecs());
    EXPECT_EQ(krn_event_pop(&event), -1);
}

TEST_F(Timer, LoadIsTheShareOfTicksThatDidNotEndAnIdleHalt)
{
    struct {
        int idle, busy;
        uint8_t load;
    } cases[] = {
        {0, 0, 0}, // no tick since the last reading
        {100, 0, 0},
        {0, 100, 100},
        {199, 1, 1}, // the idle share rounds down, the load up
        {1, 2, 67},
        {50, 50, 50},
    };
    for (const auto &c : cases) {
        ticks(c.idle, true);
        ticks(c.busy, false);
        EXPECT_EQ(krn_timer_get_cpu_usage(), c.load) << c.idle << " idle, " << c.busy << " busy";
    }
    EXPECT_EQ(machine.eflags, 0x202u);
}

} // namespace
