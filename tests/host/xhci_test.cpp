// The xHCI driver against a fake controller: start-up from the firmware's
// hands, devices set up on their ports, reports becoming events, and
// controllers and devices that misbehave, none of which may hang the system.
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

namespace {

constexpr uint16_t DEBUG_PORT = 0xE9;

using ev = queued_event;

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

class Xhci : public ::testing::Test {
protected:
    fake_xhci xhci;

    void SetUp() override
    {
        reset_machine();
        krn_core_mboot_info = two_gib();
        timer_msecs = 0;
        mouse_state = {400, 300, 0, 0};
        // Every halt waits for the next timer interrupt, 10 ms on.
        machine.on_hlt = [] {
            krn_interrupt_frame frame = {};
            krn_timer_handle_intr(&frame);
        };
    }

    void TearDown() override { drain(); }

    // Starts up; returns the log line it wrote.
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
    std::vector<ev> drain() { return drain_events(KRN_EVENT_TICK); }
};

TEST_F(Xhci, SetsUpAKeyboardAMouseAndATabletAndSaysSo)
{
    for (bool context_64 : {false, true}) {
        SCOPED_TRACE(context_64 ? "64-byte contexts" : "32-byte contexts");
        reset_machine();
        SetUp();
        xhci.context_64 = context_64;
        xhci.plug(1, fake_usb_keyboard());
        xhci.plug(2, fake_usb_mouse());
        xhci.plug(3, fake_usb_tablet());
        EXPECT_EQ(start(), "USB input: keyboard, mouse, tablet\n");

        // Taken from the firmware, its SMIs off; the function answers and masters.
        EXPECT_EQ(xhci.legacy & (1u << 16 | 1u << 24), 1u << 24);
        EXPECT_EQ(xhci.legacy_control & 0xE011, 0u);
        EXPECT_EQ(xhci.pci_command & 0x6, 0x6u);
        EXPECT_TRUE(xhci.running);

        // The keyboard and the mouse in the boot protocol, the keyboard quiet while
        // nothing changes; the tablet left in its report protocol.
        using packet = std::array<uint8_t, 8>;
        auto has = [](const fake_usb_device &d, packet p) {
            return std::find(d.requests.begin(), d.requests.end(), p) != d.requests.end();
        };
        const packet set_config = {0x00, 9, 1, 0, 0, 0, 0, 0};
        const packet boot_protocol = {0x21, 0x0B, 0, 0, 0, 0, 0, 0};
        const packet set_idle = {0x21, 0x0A, 0, 0, 0, 0, 0, 0};
        EXPECT_TRUE(has(xhci.device(1), set_config));
        EXPECT_TRUE(has(xhci.device(1), boot_protocol));
        EXPECT_TRUE(has(xhci.device(1), set_idle));
        EXPECT_TRUE(has(xhci.device(2), boot_protocol));
        EXPECT_FALSE(has(xhci.device(2), set_idle));
        EXPECT_TRUE(has(xhci.device(3), set_config));
        EXPECT_FALSE(has(xhci.device(3), boot_protocol));

        // One report from each, taken on the next tick.
        drain();
        xhci.send_report(1, {0x02, 0, 0x04, 0, 0, 0, 0, 0}); // left Shift + A
        xhci.send_report(2, {0x01, 5, 0xFE});                 // left button, right 5, up 2
        xhci.send_report(3, {0x00, 0xFF, 0x7F, 0x00, 0x00, 0}); // right edge, top
        ticks(1);
        EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x022A},
                                            {KRN_EVENT_KEY_DOWN, 0x021E},
                                            {KRN_EVENT_POINTER_DOWN, 298u << 16 | 405},
                                            {KRN_EVENT_POINTER_UP, 0u << 16 | 799}}));
        xhci.send_report(1, {0, 0, 0, 0, 0, 0, 0, 0});
        ticks(1);
        EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_UP, 0x021E}, {KRN_EVENT_KEY_UP, 0x002A}}));
    }
}

TEST_F(Xhci, NoControllerNoLine)
{
    krn_input_init_usb();
    EXPECT_EQ(machine.written_to(DEBUG_PORT), "");
}

TEST_F(Xhci, GivesTheControllerTheScratchpadPagesItAsksFor)
{
    xhci.scratchpads = 5;
    xhci.plug(1, fake_usb_keyboard());
    EXPECT_EQ(start(), "USB input: keyboard\n");
    std::vector<uint32_t> pages = xhci.scratchpad_pages();
    ASSERT_EQ(pages.size(), 5u);
    for (size_t i = 0; i < pages.size(); i++) {
        EXPECT_EQ(pages[i] % 4096, 0u);
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(pages[i], pages[j]);
    }
}

// Misbehaving controllers and devices: each is logged and left, the rest serves,
// and start-up ends within its bounds.
TEST_F(Xhci, WhatDoesNotAnswerIsLoggedAndLeft)
{
    struct scenario {
        const char *what;
        void (*arrange)(fake_xhci &);
        const char *line;
        int serving_port; // 0: none
    } cases[] = {
        {"a device that stalls its configuration",
         [](fake_xhci &x) {
             fake_usb_device d = fake_usb_mouse();
             d.stall_request = 9;
             x.plug(1, d);
             x.plug(2, fake_usb_keyboard());
         },
         "USB input: keyboard (port 1: stalled a request)\n", 2},
        {"a device that never answers",
         [](fake_xhci &x) {
             x.plug(1, fake_usb_keyboard());
             fake_usb_device d = fake_usb_keyboard();
             d.silent = true;
             x.plug(3, d);
         },
         "USB input: keyboard (port 3: no answer)\n", 1},
        {"a keyboard that stalls being told to be quiet, which it may",
         [](fake_xhci &x) {
             fake_usb_device d = fake_usb_keyboard();
             d.stall_request = 0x0A;
             x.plug(4, d);
         },
         "USB input: keyboard\n", 4},
        {"a device that is no keyboard or pointer",
         [](fake_xhci &x) { x.plug(2, fake_usb_storage()); },
         "USB input: none (port 2: no keyboard or pointer)\n", 0},
        {"firmware that keeps the controller",
         [](fake_xhci &x) {
             x.firmware_releases = false;
             x.plug(1, fake_usb_keyboard());
         },
         "USB input: keyboard (the firmware kept the controller)\n", 1},
        {"a controller that never leaves its reset",
         [](fake_xhci &x) {
             x.resets = false;
             x.plug(1, fake_usb_keyboard());
         },
         "USB input: none (the controller did not reset)\n", 0},
        {"registers above 4 GiB with no room below",
         [](fake_xhci &x) {
             x.bar_above_4g = true;
             x.other_bar = 0x80000000; // from the top of memory on
             x.other_bar_size = 0x80000000;
             x.plug(1, fake_usb_keyboard());
         },
         "USB input: none (the controller's registers are out of reach)\n", 0},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        SetUp();
        xhci.~fake_xhci();
        new (&xhci) fake_xhci();
        c.arrange(xhci);
        EXPECT_EQ(start(), c.line);
        EXPECT_LE(timer_msecs, 4000u); // the firmware's second, the devices' three
        for (int port = 1; port <= fake_xhci::PORTS; port++) {
            if (port != c.serving_port) {
                EXPECT_FALSE(xhci.slot_in_use(port)) << "port " << port;
            }
        }
        if (c.serving_port) {
            drain();
            xhci.send_report(c.serving_port, {0, 0, 0x29, 0, 0, 0, 0, 0}); // Esc
            ticks(1);
            EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x0001}}));
            xhci.send_report(c.serving_port, {0, 0, 0, 0, 0, 0, 0, 0});
            ticks(1);
        }
    }
}

TEST_F(Xhci, TakesUpAndLetsGoOfDevicesWhileRunning)
{
    EXPECT_EQ(start(), "USB input: none\n");
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        xhci.plug(2, fake_usb_keyboard());
        ticks(1);
        ASSERT_TRUE(xhci.slot_in_use(2));
        drain();
        xhci.send_report(2, {0x01, 0, 0x05, 0, 0, 0, 0, 0}); // left Ctrl + B
        ticks(1);
        EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x041D},
                                            {KRN_EVENT_KEY_DOWN, 0x0430}}));
        // Pulled out with the keys held: they are let go, and so is its slot.
        xhci.unplug(2);
        ticks(1);
        EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_UP, 0x0430},
                                            {KRN_EVENT_KEY_UP, 0x001D}}));
        EXPECT_FALSE(xhci.slot_in_use(2));
        // Nothing repeats a key that is gone.
        ticks(100);
        EXPECT_EQ(drain(), std::vector<ev>{});
    }
    // A mouse on a USB 3 port, which enables itself without a reset.
    fake_usb_device fast = fake_usb_mouse();
    fast.speed = 4;
    xhci.plug(4, fast);
    ticks(1);
    xhci.send_report(4, {0x00, 0x10, 0x00});
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_POINTER_MOVE, 300u << 16 | 416}}));
}

} // namespace

namespace {

// UEFI firmware may put the registers above 4 GiB: they move to just above
// the highest other BAR, aligned to their size, and serve from there.
TEST_F(Xhci, RegistersAbove4GiBAreMovedBelow)
{
    xhci.bar_above_4g = true;
    xhci.other_bar = 0xFD000000; // 16 MiB, up to 0xFE000000
    xhci.plug(1, fake_usb_keyboard());
    EXPECT_EQ(start(), "USB input: keyboard\n");
    EXPECT_EQ(xhci.bar_high, 0u);
    EXPECT_EQ(xhci.bar_low & ~0xFu, 0xFE000000u);
    EXPECT_EQ(xhci.pci_command & 0x6, 0x6u);
    drain();
    xhci.send_report(1, {0, 0, 0x2C, 0, 0, 0, 0, 0}); // Space
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x0039}}));
    xhci.send_report(1, {0, 0, 0, 0, 0, 0, 0, 0});
    ticks(1);
}

} // namespace
