// The xHCI driver against a fake controller: start-up from the firmware's
// hands, devices set up on their ports, reports becoming events, and
// controllers and devices that misbehave, none of which may hang the system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/usb_fixture.h"

namespace {

using ev = queued_event;

class Xhci : public UsbFixture {};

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
         "USB input: none (no room below 4 GiB for the registers)\n", 0},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        SetUp();
        xhci.~fake_xhci();
        new (&xhci) fake_xhci();
        c.arrange(xhci);
        EXPECT_EQ(start(), c.line);
        EXPECT_EQ(xhci.faults, std::vector<std::string>{});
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

namespace {

// The controller's events wait while its ring is full, and go on once the
// driver has read: a storm of port changes between two ticks loses neither
// them nor a report made in the middle of it.
TEST_F(Xhci, AFullEventRingHoldsItsEventsUntilRead)
{
    xhci.plug(1, fake_usb_keyboard());
    EXPECT_EQ(start(), "USB input: keyboard\n");
    drain();
    for (int i = 0; i < 300; i++) {
        xhci.plug(2, fake_usb_mouse());
        xhci.unplug(2);
        if (i == 150)
            xhci.send_report(1, {0, 0, 0x04, 0, 0, 0, 0, 0}); // A
    }
    xhci.plug(2, fake_usb_mouse());
    EXPECT_GT(xhci.events_waiting(), 0u);
    ticks(3);
    EXPECT_EQ(xhci.events_waiting(), 0u);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x001E}}));
    EXPECT_TRUE(xhci.slot_in_use(2));
    xhci.send_report(2, {0x00, 3, 0});
    xhci.send_report(1, {0, 0, 0, 0, 0, 0, 0, 0});
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_POINTER_MOVE, 300u << 16 | 403},
                                        {KRN_EVENT_KEY_UP, 0x001E}}));
}

} // namespace

namespace {

// Every controller on the bus serves its own devices at once, each with
// its own rings: four of them here, in the bus's order.
TEST_F(Xhci, EveryControllerServesItsOwnDevices)
{
    fake_xhci second, third, fourth;
    xhci.install();
    second.install();
    third.install();
    fourth.install();
    xhci.plug(1, fake_usb_tablet());
    second.plug(2, fake_usb_keyboard());
    third.plug(1, fake_usb_mouse());
    fourth.plug(4, fake_usb_keyboard());
    EXPECT_EQ(start(), "USB input: 2 keyboards, mouse, tablet\n");
    drain();
    second.send_report(2, {0, 0, 0x04, 0, 0, 0, 0, 0}); // A
    third.send_report(1, {0x00, 7, 0});
    fourth.send_report(4, {0, 0, 0x05, 0, 0, 0, 0, 0}); // B
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x001E},
                                        {KRN_EVENT_POINTER_MOVE, 300u << 16 | 407},
                                        {KRN_EVENT_KEY_DOWN, 0x0030}}));
    // Pulled out on one, plugged in on another, while running.
    second.unplug(2);
    third.plug(3, fake_usb_keyboard());
    ticks(2);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_UP, 0x001E}}));
    third.send_report(3, {0, 0, 0x06, 0, 0, 0, 0, 0}); // C
    fourth.send_report(4, {0, 0, 0, 0, 0, 0, 0, 0});
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x002E}, {KRN_EVENT_KEY_UP, 0x0030}}));
    third.send_report(3, {0, 0, 0, 0, 0, 0, 0, 0});
    ticks(1);
    for (fake_xhci *x : {&second, &third, &fourth})
        EXPECT_EQ(x->faults, std::vector<std::string>{});
}

// A controller that fails is named in the line, the others serve; with one
// controller the line keeps the form it always had.
TEST_F(Xhci, AControllerThatFailsIsNamedAndTheOthersGoOn)
{
    struct scenario {
        const char *what;
        int controllers;
        void (*arrange)(fake_xhci *[3]);
        const char *line;
    } cases[] = {
        {"the second of two does not reset", 2,
         [](fake_xhci *x[3]) {
             x[0]->plug(1, fake_usb_keyboard());
             x[1]->resets = false;
             x[1]->plug(1, fake_usb_mouse());
         },
         "USB input: keyboard (xHCI 00:05.0: the controller did not reset)\n"},
        {"the first does not reset, the second serves", 2,
         [](fake_xhci *x[3]) {
             x[0]->resets = false;
             x[1]->plug(3, fake_usb_mouse());
         },
         "USB input: mouse (xHCI 00:04.0: the controller did not reset)\n"},
        {"a device's problem on one, a controller's on another", 3,
         [](fake_xhci *x[3]) {
             fake_usb_device d = fake_usb_mouse();
             d.stall_request = 9;
             x[0]->plug(2, d);
             x[1]->firmware_releases = false;
             x[1]->plug(1, fake_usb_keyboard());
             x[2]->plug(1, fake_usb_tablet());
         },
         "USB input: keyboard, tablet (xHCI 00:04.0 port 2: stalled a request; "
         "xHCI 00:05.0: the firmware kept the controller)\n"},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        SetUp();
        xhci.~fake_xhci();
        new (&xhci) fake_xhci();
        fake_xhci second, third;
        fake_xhci *all[3] = {&xhci, &second, &third};
        for (int i = 0; i < c.controllers; i++)
            all[i]->install();
        c.arrange(all);
        EXPECT_EQ(start(), c.line);
        EXPECT_LE(timer_msecs, 6000u);
        for (fake_xhci *x : all)
            EXPECT_EQ(x->faults, std::vector<std::string>{});
    }
}

// Intel's 7-, 8- and 9-series xHCI functions get the ports their firmware
// allows switched to them, before any port is looked at; other functions,
// Intel's later ones among them, are left as they are.
TEST_F(Xhci, SharedPortsAreSwitchedOnIntelChipsetsThatHaveThem)
{
    struct function {
        uint16_t vendor, device;
        bool switches;
    } functions[] = {
        {0x8086, 0x1E31, true},  {0x8086, 0x8C31, true}, {0x8086, 0x9C31, true},
        {0x8086, 0x8CB1, true},  {0x8086, 0x9CB1, true}, {0x8086, 0xA12F, false},
        {0x1B36, 0x000D, false}, {0x1022, 0x1E31, false},
    };
    for (const function &f : functions) {
        SCOPED_TRACE(testing::Message() << std::hex << f.vendor << ":" << f.device);
        reset_machine();
        SetUp();
        xhci.~fake_xhci();
        new (&xhci) fake_xhci();
        xhci.vendor = f.vendor;
        xhci.device_id = f.device;
        xhci.usb2prm = 0x3FFF; // fourteen USB 2 ports
        xhci.usb3prm = 0x0F;   // four SuperSpeed ones
        xhci.plug(1, fake_usb_keyboard());
        EXPECT_EQ(start(), "USB input: keyboard\n");
        if (f.switches) {
            EXPECT_EQ(xhci.routing_writes,
                      (std::vector<std::pair<uint8_t, uint32_t>>{{0xD8, 0x0F}, {0xD0, 0x3FFF}}));
            EXPECT_EQ(xhci.xusb2pr, 0x3FFFu);
            EXPECT_EQ(xhci.usb3_pssen, 0x0Fu);
        } else {
            EXPECT_EQ(xhci.routing_writes, (std::vector<std::pair<uint8_t, uint32_t>>{}));
        }
        EXPECT_EQ(xhci.faults, std::vector<std::string>{});
    }
}

// Older controllers are named where no xHCI controller serves, and never
// touched: the firmware's emulation of a PS/2 keyboard goes on through them.
TEST_F(Xhci, OlderControllersAloneAreNamedAndLeftAlone)
{
    fake_xhci::add_older_controller(0x0C0320); // EHCI
    fake_xhci::add_older_controller(0x0C0300); // UHCI
    fake_xhci::add_older_controller(0x0C0310); // OHCI
    krn_input_init_usb();
    EXPECT_EQ(machine.written_to(DEBUG_PORT),
              "USB input: none (EHCI 00:10.0: not served; UHCI 00:11.0: not served; "
              "OHCI 00:12.0: not served)\n");
    EXPECT_EQ(fake_xhci::older_controller_writes(), 0);

    // Beside an xHCI controller they are not mentioned.
    reset_machine();
    SetUp();
    fake_xhci::add_older_controller(0x0C0320);
    xhci.plug(1, fake_usb_keyboard());
    EXPECT_EQ(start(), "USB input: keyboard\n");
    EXPECT_EQ(fake_xhci::older_controller_writes(), 0);
}

} // namespace
