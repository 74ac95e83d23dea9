// Devices against the fake controller: every interface of a composite
// device served on its own endpoint, devices that lie in their descriptors
// left while the rest goes on, failed report transfers recovered (and a
// device that keeps failing given up, letting go of what it held), and
// bursts of reports faster than the tick taken whole.
#include <string>
#include <vector>

#include "tests/host/usb_fixture.h"

namespace {

using ev = queued_event;
using pev = pointer_event;
using packet = std::array<uint8_t, 8>;

constexpr krn_event_type DOWN = KRN_EVENT_POINTER_DOWN, UP = KRN_EVENT_POINTER_UP,
                         MOVE = KRN_EVENT_POINTER_MOVE;

class UsbDevice : public UsbFixture {
protected:
    bool asked(const std::string &where, packet p)
    {
        const auto &r = xhci.device(where).requests;
        return std::find(r.begin(), r.end(), p) != r.end();
    }

    // The scenario loops start each case on a fresh controller.
    void fresh()
    {
        reset_machine();
        SetUp();
        xhci.~fake_xhci();
        new (&xhci) fake_xhci();
    }
};

// A wireless receiver's keyboard and mouse both work, each on its endpoint,
// both in the boot protocol.
TEST_F(UsbDevice, EveryInterfaceOfACompositeDeviceServes)
{
    xhci.plug(1, fake_usb_receiver());
    EXPECT_EQ(start(), "USB input: keyboard, mouse\n");
    EXPECT_TRUE(asked("1", {0x21, 0x0B, 0, 0, 0, 0, 0, 0})); // boot protocol, interface 0
    EXPECT_TRUE(asked("1", {0x21, 0x0B, 0, 0, 1, 0, 0, 0})); // and interface 1
    EXPECT_TRUE(asked("1", {0x21, 0x0A, 0, 0, 0, 0, 0, 0})); // the keyboard quiet
    EXPECT_EQ(xhci.endpoint_context("1", 1).packet, 8);
    EXPECT_EQ(xhci.endpoint_context("1", 2).packet, 4);
    drain();
    xhci.send_report("1", {0x01, 3, 0}, 2);                   // the mouse: button, right 3
    xhci.send_report("1", {0, 0, 0x04, 0, 0, 0, 0, 0}, 1);    // the keyboard: A
    xhci.send_report("1", {0x00, 0, 0}, 2);
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 300u << 16 | 403},
                                        {KRN_EVENT_KEY_DOWN, 0x001E},
                                        {UP, 300u << 16 | 403}}));
    // Pulled out with a key held: released, as is nothing of the mouse.
    xhci.unplug(1);
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_UP, 0x001E}}));
}

// The controller polls each endpoint at the device's own interval.
TEST_F(UsbDevice, EndpointsArePolledAtTheDevicesInterval)
{
    fake_usb_device fast = fake_usb_tablet();
    fast.speed = 3;
    fast.config_descriptor[33] = 4; // 2^3 microframes: 1 ms
    xhci.plug(1, fake_usb_mouse());  // 10 ms: 8 ms, the nearest power of two below
    xhci.plug(2, fast);
    EXPECT_EQ(start(), "USB input: mouse, tablet\n");
    EXPECT_EQ(xhci.endpoint_context("1", 1).interval, 6);
    EXPECT_EQ(xhci.endpoint_context("2", 1).interval, 3);
}

// A device that lies about itself is told in the line and left; the
// keyboard beside it goes on. A packet size of 0 is taken as 8 wherever it
// counts, so such a mouse moves the pointer.
TEST_F(UsbDevice, WhatADeviceSaysIsBoundedBeforeUse)
{
    struct scenario {
        const char *what;
        fake_usb_device (*device)();
        const char *line;
        std::vector<uint8_t> report; // what it then sends; empty: it is left
        ev event;
    } cases[] = {
        {"a device descriptor of four bytes",
         [] {
             fake_usb_device d = fake_usb_mouse();
             d.device_descriptor.resize(4);
             return d;
         },
         "USB input: keyboard (port 1: a malformed descriptor)\n", {}, {}},
        {"a configuration shorter than its header",
         [] {
             fake_usb_device d = fake_usb_mouse();
             d.config_descriptor[2] = 5;
             return d;
         },
         "USB input: keyboard (port 1: a malformed descriptor)\n", {}, {}},
        {"a descriptor of length 0 in the configuration",
         [] {
             fake_usb_device d = fake_usb_mouse();
             d.config_descriptor[18] = 0;
             return d;
         },
         "USB input: keyboard (port 1: a malformed descriptor)\n", {}, {}},
        {"an interrupt endpoint 0",
         [] {
             fake_usb_device d = fake_usb_mouse();
             d.config_descriptor[29] = 0x80;
             return d;
         },
         "USB input: keyboard (port 1: a malformed descriptor)\n", {}, {}},
        {"a report id of 0",
         [] {
             fake_usb_device d = fake_usb_tablet();
             d.report_descriptors[0].insert(d.report_descriptors[0].begin() + 6, {0x85, 0x00});
             d.config_descriptor[25] = static_cast<uint8_t>(d.report_descriptors[0].size());
             return d;
         },
         "USB input: keyboard (port 1: a malformed descriptor)\n", {}, {}},
        {"a report count of 0xFFFFFFFF, looked at no further than a report goes",
         [] {
             fake_usb_device d = fake_usb_tablet();
             // Before X and Y: a constant of 4 billion 0-bit values.
             std::vector<uint8_t> &r = d.report_descriptors[0];
             r.insert(r.begin() + 32, {0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x75, 0x00, 0x81, 0x02});
             d.config_descriptor[25] = static_cast<uint8_t>(r.size());
             return d;
         },
         "USB input: keyboard, tablet\n", {0x00, 0xFF, 0x7F, 0x00, 0x00}, {MOVE, 799}},
        {"a report descriptor longer than it is",
         [] {
             fake_usb_device d = fake_usb_tablet();
             d.config_descriptor[25] = 0xFF;
             d.config_descriptor[26] = 0xFF;
             return d;
         },
         "USB input: keyboard, tablet\n", {0x01, 0x00, 0x00, 0x00, 0x00}, {DOWN, 0}},
        {"a configuration longer than it is",
         [] {
             fake_usb_device d = fake_usb_mouse();
             d.config_descriptor[2] = 0xFF;
             d.config_descriptor[3] = 0x7F;
             return d;
         },
         "USB input: keyboard, mouse\n", {0x00, 1, 0}, {MOVE, 300u << 16 | 401}},
        {"a mouse whose packets hold 0 bytes",
         [] {
             fake_usb_device d = fake_usb_mouse();
             d.config_descriptor[31] = 0;
             return d;
         },
         "USB input: keyboard, mouse\n", {0x00, 2, 0}, {MOVE, 300u << 16 | 402}},
        {"an EP0 whose packets hold 0 bytes",
         [] {
             fake_usb_device d = fake_usb_mouse();
             d.device_descriptor[7] = 0;
             return d;
         },
         "USB input: keyboard, mouse\n", {0x00, 3, 0}, {MOVE, 300u << 16 | 403}},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        xhci.plug(1, c.device());
        xhci.plug(2, fake_usb_keyboard());
        EXPECT_EQ(start(), c.line);
        EXPECT_EQ(xhci.slot_in_use(1), !c.report.empty());
        if (!c.report.empty()) {
            EXPECT_GE(xhci.endpoint_context("1", 1).packet, 4);
            drain();
            xhci.send_report(1, c.report);
            ticks(1);
            EXPECT_EQ(drain(), std::vector<ev>{c.event});
        }
        xhci.send_report(2, {0, 0, 0x29, 0, 0, 0, 0, 0}); // Esc
        ticks(1);
        std::vector<ev> events = drain();
        EXPECT_EQ(events.back(), (ev{KRN_EVENT_KEY_DOWN, 0x0001}));
        xhci.send_report(2, {0, 0, 0, 0, 0, 0, 0, 0});
        xhci.unplug(1);
        ticks(1);
        drain();
        EXPECT_EQ(xhci.faults, std::vector<std::string>{});
    }
}

// A failed report transfer is recovered as USB stacks do, whatever it ended
// with, and the reports go on; a stall is cleared on the device's side too.
TEST_F(UsbDevice, AFailedReportIsRecovered)
{
    struct failure {
        const char *what;
        uint8_t code;
        bool clears_halt;
    } failures[] = {
        {"babble", FAKE_BABBLE, false},
        {"a transaction error", FAKE_TRANSACTION_ERROR, false},
        {"a stall", FAKE_STALL, true},
        {"a missed service interval", FAKE_MISSED_SERVICE, false},
    };
    const packet clear_halt = {0x02, 1, 0, 0, 0x81, 0, 0, 0};
    for (const failure &f : failures) {
        SCOPED_TRACE(f.what);
        fresh();
        xhci.plug(1, fake_usb_mouse());
        EXPECT_EQ(start(), "USB input: mouse\n");
        drain();
        // Twice in a row, with a report between: each is recovered afresh.
        for (int round = 0; round < 2; round++) {
            xhci.fail_transfer(1, f.code);
            ticks(2);
            EXPECT_EQ(xhci.endpoint_halted("1"), false);
            xhci.send_report(1, {0x00, 4, 0});
            ticks(1);
            EXPECT_EQ(drain_pointer(), (std::vector<pev>{{MOVE, 404 + 4 * round, 300}}));
        }
        EXPECT_EQ(asked("1", clear_halt), f.clears_halt);
        EXPECT_TRUE(xhci.slot_in_use(1));
        EXPECT_EQ(xhci.faults, std::vector<std::string>{});
    }
}

// A device whose reports fail again and again is given up after a bound,
// and named when that happens while the system starts.
TEST_F(UsbDevice, ADeviceThatKeepsFailingIsGivenUp)
{
    xhci.plug(1, fake_usb_mouse());
    xhci.plug(2, fake_usb_keyboard());
    for (int i = 0; i < 10; i++)
        xhci.fail_transfer(1, FAKE_TRANSACTION_ERROR);
    EXPECT_EQ(start(), "USB input: keyboard (port 1: reports failed)\n");
    EXPECT_FALSE(xhci.slot_in_use(1));
    EXPECT_TRUE(xhci.slot_in_use(2));
}

// A pointing device given up or pulled out in the middle of a drag lets go
// of its button where the pointer is, as a keyboard lets go of its keys.
// The tablet's positions are QEMU's for pixels 400,300 and 500,300:
// p * 32767 / 800 (or 600), rounded down.
TEST_F(UsbDevice, APointerGoneMidDragLetsGoOfItsButton)
{
    struct scenario {
        const char *what;
        fake_usb_device (*device)();
        std::vector<uint8_t> press, drag;
        void (*go)(fake_xhci &);
        pev pressed, dragged;
    } cases[] = {
        {"a mouse given up", fake_usb_mouse, {0x01, 0, 0}, {0x01, 20, 10},
         [](fake_xhci &x) {
             for (int i = 0; i < 10; i++)
                 x.fail_transfer(1, FAKE_BABBLE);
         },
         {DOWN, 400, 300}, {MOVE, 420, 310}},
        {"a mouse pulled out", fake_usb_mouse, {0x01, 0, 0}, {0x01, 20, 10},
         [](fake_xhci &x) { x.unplug(1); }, {DOWN, 400, 300}, {MOVE, 420, 310}},
        {"a tablet given up", fake_usb_tablet, {0x01, 0xFF, 0x3F, 0xFF, 0x3F},
         {0x01, 0xFF, 0x4F, 0xFF, 0x3F},
         [](fake_xhci &x) {
             for (int i = 0; i < 10; i++)
                 x.fail_transfer(1, FAKE_STALL);
         },
         {DOWN, 400, 300}, {MOVE, 500, 300}},
        {"a tablet pulled out", fake_usb_tablet, {0x01, 0xFF, 0x3F, 0xFF, 0x3F},
         {0x01, 0xFF, 0x4F, 0xFF, 0x3F}, [](fake_xhci &x) { x.unplug(1); }, {DOWN, 400, 300},
         {MOVE, 500, 300}},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        xhci.plug(1, c.device());
        start();
        drain();
        xhci.send_report(1, c.press);
        xhci.send_report(1, c.drag);
        ticks(1);
        std::vector<pev> dragged = drain_pointer();
        ASSERT_EQ(dragged.size(), 2u);
        EXPECT_EQ(dragged[0], c.pressed);
        EXPECT_EQ(dragged[1].type, MOVE);
        EXPECT_NEAR(dragged[1].x, c.dragged.x, 1);
        EXPECT_EQ(dragged[1].y, c.dragged.y);
        c.go(xhci);
        ticks(5);
        EXPECT_EQ(drain_pointer(), (std::vector<pev>{{UP, dragged[1].x, dragged[1].y}}));
        EXPECT_FALSE(xhci.slot_in_use(1));
        EXPECT_EQ(mouse_state.left, 0);
    }
}

// Clicks and drags faster than the tick (here 30 button changes with moves
// between them, all before one tick) arrive whole and in order, over a
// mouse and over a tablet, as over PS/2; what the event queue cannot take
// yet comes with the next ticks.
TEST_F(UsbDevice, ABurstOfClicksArrivesWhole)
{
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "mouse");
        fresh();
        xhci.plug(1, tablet ? fake_usb_tablet() : fake_usb_mouse());
        start();
        drain();
        // Several transfers wait at once, for the controller to fill at the
        // device's pace between two ticks.
        EXPECT_EQ(xhci.transfers_ready("1"), 8);
        std::vector<pev> expected;
        int x = 400, y = 300;
        for (int i = 0; i < 30; i++) {
            bool press = i % 2 == 0;
            x += 4;
            // A tablet's position in QEMU's encoding, the exact pixel's value.
            uint16_t ax = static_cast<uint16_t>((x * 32767 + 799) / 799);
            uint16_t ay = static_cast<uint16_t>((y * 32767 + 599) / 599);
            if (tablet)
                xhci.send_report(1, {uint8_t(press ? 1 : 0), uint8_t(ax), uint8_t(ax >> 8),
                                     uint8_t(ay), uint8_t(ay >> 8)});
            else
                xhci.send_report(1, {uint8_t(press ? 1 : 0), 4, 0});
            expected.push_back({press ? DOWN : UP, x, y});
        }
        std::vector<pev> seen;
        for (int tick = 0; tick < 10; tick++) {
            ticks(1);
            for (const pev &e : drain_pointer())
                seen.push_back(e);
        }
        ASSERT_EQ(seen.size(), expected.size());
        for (size_t i = 0; i < seen.size(); i++) {
            EXPECT_EQ(seen[i].type, expected[i].type) << i;
            EXPECT_NEAR(seen[i].x, expected[i].x, tablet ? 1 : 0) << i;
        }
        EXPECT_EQ(xhci.reports_delivered("1"), 30);
    }
}

} // namespace
