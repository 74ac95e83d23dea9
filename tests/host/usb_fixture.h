// The start of every USB test against the fake controller: a machine whose
// halts wait for the next timer tick (10 ms on), the USB start-up and its
// log line, ticks, and the events queued since the last look. After each
// test the controller must have seen nothing a real one would fault.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/event.h"
#include "kernel/input/input.h"
#include "kernel/interrupt.h"
#include "kernel/mboot.h"
#include "kernel/mouse.h"
#include "kernel/timer.h"
#include "tests/host/event_reader.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/fake_xhci.h"

// A PC with 2 GiB whose loader gave only the memory sizes: what lies above
// is free for registers moved from above 4 GiB.
inline const krn_mboot_info *two_gib()
{
    static krn_mboot_info info = {};
    info.flags = KRN_MBOOT_FLAG_MEMORY;
    info.mem_lower = 639;
    info.mem_upper = (0x80000000 - 0x100000) / 1024;
    return &info;
}

class UsbFixture : public ::testing::Test {
protected:
    static constexpr uint16_t DEBUG_PORT = 0xE9;
    fake_xhci xhci;

    void SetUp() override
    {
        reset_machine();
        krn_core_mboot_info = two_gib();
        timer_msecs = 0;
        mouse_state = {400, 300, 0, 0};
        machine.on_hlt = [] {
            krn_interrupt_frame frame = {};
            krn_timer_handle_intr(&frame);
        };
    }

    void TearDown() override
    {
        drain();
        EXPECT_EQ(xhci.faults, std::vector<std::string>{});
    }

    // Starts up with the controller installed (and any others the test
    // installed before); returns the log line it wrote.
    std::string start()
    {
        xhci.install();
        krn_input_init_usb();
        return machine.written_to(DEBUG_PORT);
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; i++)
            machine.on_hlt();
    }

    // The events since the last call, ticks left out.
    std::vector<queued_event> drain() { return drain_events(KRN_EVENT_TICK); }
    std::vector<pointer_event> drain_pointer()
    {
        std::vector<pointer_event> events;
        for (const queued_event &e : drain())
            events.push_back({e.type, int(e.data & 0xFFFF), int(e.data >> 16)});
        return events;
    }
};
