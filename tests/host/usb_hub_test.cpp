// Hubs against the fake controller: devices behind a high-speed hub with
// the route string and the translator a slower device needs in its slot
// context, the hub's own fields, hubs nested to the five tiers USB allows,
// devices plugged in and pulled out behind a hub while running, and a hub
// pulled out with a key and a button held.
#include <string>
#include <vector>

#include "kernel/input/usb/usb_hub.h"
#include "tests/host/usb_fixture.h"

namespace {

using ev = queued_event;
using packet = std::array<uint8_t, 8>;

class UsbHub : public UsbFixture {
protected:
    bool asked(const std::string &where, packet p)
    {
        const auto &r = xhci.device(where).requests;
        return std::find(r.begin(), r.end(), p) != r.end();
    }
};

// A high-speed hub with one translator for all its ports, a full-speed
// keyboard and a low-speed mouse behind it, and a high-speed tablet.
TEST_F(UsbHub, DevicesBehindAHighSpeedHubGoThroughItsTranslator)
{
    for (bool multi_tt : {false, true}) {
        SCOPED_TRACE(multi_tt ? "a translator per port" : "one translator");
        reset_machine();
        SetUp();
        xhci.~fake_xhci();
        new (&xhci) fake_xhci();
        xhci.plug(2, fake_usb_hub(3, 4, multi_tt, 2));
        xhci.plug("2.1", fake_usb_keyboard());
        fake_usb_device mouse = fake_usb_mouse();
        mouse.speed = 2;
        xhci.plug("2.3", mouse);
        fake_usb_device tablet = fake_usb_tablet();
        tablet.speed = 3;
        xhci.plug("2.4", tablet);
        EXPECT_EQ(start(), "USB input: keyboard, mouse, tablet\n");

        fake_slot_context hub = xhci.slot_context("2");
        EXPECT_TRUE(hub.hub);
        EXPECT_EQ(hub.ports, 4);
        EXPECT_EQ(hub.think_time, 2);
        EXPECT_EQ(hub.multi_tt, multi_tt);
        EXPECT_EQ(hub.route, 0u);
        EXPECT_EQ(hub.tt_slot, 0);
        EXPECT_EQ(asked("2", {0x01, 11, 1, 0, 0, 0, 0, 0}), multi_tt); // its second setting
        int hub_slot = xhci.slot_of("2");
        struct child {
            const char *where;
            uint8_t speed, tt_slot, tt_port;
        } children[] = {
            {"2.1", 1, static_cast<uint8_t>(hub_slot), 1},
            {"2.3", 2, static_cast<uint8_t>(hub_slot), 3},
            {"2.4", 3, 0, 0}, // high speed needs no translator
        };
        for (const child &c : children) {
            SCOPED_TRACE(c.where);
            fake_slot_context s = xhci.slot_context(c.where);
            EXPECT_EQ(s.root_port, 2);
            EXPECT_EQ(s.route, uint32_t(c.where[2] - '0'));
            EXPECT_EQ(s.speed, c.speed);
            EXPECT_EQ(s.tt_slot, c.tt_slot);
            EXPECT_EQ(s.tt_port, c.tt_port);
            EXPECT_EQ(s.multi_tt, multi_tt && c.tt_slot);
            EXPECT_FALSE(s.hub);
        }
        drain();
        xhci.send_report("2.1", {0, 0, 0x04, 0, 0, 0, 0, 0});
        xhci.send_report("2.3", {0x00, 5, 0});
        ticks(1);
        EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x001E},
                                            {KRN_EVENT_POINTER_MOVE, 300u << 16 | 405}}));
        xhci.send_report("2.1", {0, 0, 0, 0, 0, 0, 0, 0});
        ticks(1);
    }
}

// Five hubs deep, as far as USB goes: a full-speed keyboard at the end goes
// through the translator of the one high-speed hub at the top, its route
// string naming each hub's port. A sixth hub would have nowhere to route.
TEST_F(UsbHub, HubsNestToFiveTiers)
{
    xhci.plug(1, fake_usb_hub(3, 4));
    std::string where = "1";
    for (int tier = 2; tier <= 5; tier++) {
        where += ".1";
        xhci.plug(where, fake_usb_hub(1, 4));
    }
    xhci.plug(where + ".2", fake_usb_keyboard());
    xhci.plug(where + ".3", fake_usb_hub(1, 4));
    EXPECT_EQ(start(), "USB input: keyboard (port 1.1.1.1.1.3: hubs nested too deep)\n");
    fake_slot_context s = xhci.slot_context("1.1.1.1.1.2");
    EXPECT_EQ(s.route, 0x21111u);
    EXPECT_EQ(s.tt_slot, xhci.slot_of("1"));
    EXPECT_EQ(s.tt_port, 1);
    for (std::string hub = "1.1"; hub.size() <= where.size(); hub += ".1") {
        EXPECT_EQ(xhci.slot_context(hub).tt_slot, xhci.slot_of("1")) << hub;
        EXPECT_TRUE(xhci.slot_context(hub).hub) << hub;
    }
    EXPECT_FALSE(xhci.slot_in_use(where + ".3"));
    drain();
    xhci.send_report(where + ".2", {0, 0, 0x2C, 0, 0, 0, 0, 0}); // Space
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x0039}}));
    xhci.send_report(where + ".2", {0, 0, 0, 0, 0, 0, 0, 0});
    ticks(1);
}

// Behind a running hub devices come and go as on a root port, one reset at
// a time (the fake says so if two answer at address 0 at once).
TEST_F(UsbHub, DevicesComeAndGoBehindARunningHub)
{
    xhci.plug(3, fake_usb_hub(1, 8));
    EXPECT_EQ(start(), "USB input: none\n");
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        xhci.plug("3.2", fake_usb_keyboard());
        xhci.plug("3.7", fake_usb_mouse());
        ticks(30); // the connections stand for 100 ms, then each is reset in turn
        ASSERT_TRUE(xhci.slot_in_use("3.2"));
        ASSERT_TRUE(xhci.slot_in_use("3.7"));
        drain();
        xhci.send_report("3.2", {0x02, 0, 0, 0, 0, 0, 0, 0}); // left Shift
        xhci.send_report("3.7", {0x01, 0, 0});                // left button
        ticks(1);
        EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x022A},
                                            {KRN_EVENT_POINTER_DOWN, 300u << 16 | 400}}));
        // Pulled out holding them: they are let go.
        xhci.unplug("3.2");
        xhci.unplug("3.7");
        ticks(2);
        EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_UP, 0x002A},
                                            {KRN_EVENT_POINTER_UP, 300u << 16 | 400}}));
        EXPECT_FALSE(xhci.slot_in_use("3.2"));
        EXPECT_FALSE(xhci.slot_in_use("3.7"));
    }
}

// A hub pulled out lets go of everything behind it, down every tier.
TEST_F(UsbHub, AHubPulledOutLetsGoOfEverythingBehindIt)
{
    xhci.plug(1, fake_usb_hub(3, 4));
    xhci.plug("1.1", fake_usb_keyboard());
    xhci.plug("1.2", fake_usb_hub(1, 4));
    xhci.plug("1.2.4", fake_usb_mouse());
    xhci.plug(2, fake_usb_keyboard());
    EXPECT_EQ(start(), "USB input: 2 keyboards, mouse\n");
    drain();
    xhci.send_report("1.1", {0x01, 0, 0x04, 0, 0, 0, 0, 0}); // left Ctrl + A
    xhci.send_report("1.2.4", {0x01, 0, 0});
    ticks(1);
    EXPECT_EQ(drain().size(), 3u);
    xhci.unplug(1);
    ticks(2);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_UP, 0x041E},
                                        {KRN_EVENT_KEY_UP, 0x001D},
                                        {KRN_EVENT_POINTER_UP, 300u << 16 | 400}}));
    for (const char *where : {"1", "1.1", "1.2", "1.2.4"})
        EXPECT_FALSE(xhci.slot_in_use(where)) << where;
    // The keyboard on the other port goes on; the hub plugged in again serves again.
    xhci.plug(1, fake_usb_hub(3, 4));
    xhci.plug("1.3", fake_usb_keyboard());
    ticks(30);
    xhci.send_report(2, {0, 0, 0x05, 0, 0, 0, 0, 0});
    xhci.send_report("1.3", {0, 0, 0x06, 0, 0, 0, 0, 0});
    ticks(1);
    EXPECT_EQ(drain(), (std::vector<ev>{{KRN_EVENT_KEY_DOWN, 0x0030}, {KRN_EVENT_KEY_DOWN, 0x002E}}));
    xhci.send_report(2, {0, 0, 0, 0, 0, 0, 0, 0});
    xhci.send_report("1.3", {0, 0, 0, 0, 0, 0, 0, 0});
    ticks(1);
}

// A device that never takes its address still answers at address 0: its
// port is switched off before the next port is reset, and the device there
// is served (the fake says so if two answer at address 0 at once).
TEST_F(UsbHub, APortWhoseDeviceTakesNoAddressIsSwitchedOff)
{
    xhci.plug(1, fake_usb_hub(3, 4));
    fake_usb_device deaf = fake_usb_keyboard();
    deaf.refuses_address = true;
    xhci.plug("1.1", deaf);
    xhci.plug("1.2", fake_usb_keyboard());
    EXPECT_EQ(start(), "USB input: keyboard (port 1.1: refused a request)\n");
    EXPECT_TRUE(asked("1", {0x23, 1, 1, 0, 1, 0, 0, 0})); // Clear Feature, port enable, port 1
    EXPECT_FALSE(xhci.slot_in_use("1.1"));
    EXPECT_TRUE(xhci.slot_in_use("1.2"));
}

// A USB 3 hub is two hubs: its USB 3 half, on a USB 3 port, has no port a
// keyboard could use and is left without a word; its USB 2 half serves.
TEST_F(UsbHub, TheUsb2HalfOfAUsb3HubServes)
{
    fake_usb_device super = fake_usb_hub(3, 4);
    super.speed = 4;
    xhci.plug(1, super);
    xhci.plug(3, fake_usb_hub(3, 4));
    xhci.plug("3.4", fake_usb_keyboard());
    EXPECT_EQ(start(), "USB input: keyboard\n");
    EXPECT_FALSE(xhci.slot_in_use(1));
    EXPECT_TRUE(xhci.slot_in_use("3.4"));
}

// A hub that lies about itself is left, and what else is plugged in goes on.
TEST_F(UsbHub, AHubThatLiesIsLeft)
{
    struct scenario {
        const char *what;
        void (*lie)(fake_usb_device &);
        const char *line;
    } cases[] = {
        {"no ports", [](fake_usb_device &d) { d.hub_descriptor[2] = 0; },
         "USB input: keyboard (port 1: a malformed descriptor)\n"},
        {"a descriptor of another type", [](fake_usb_device &d) { d.hub_descriptor[1] = 0x2A; },
         "USB input: keyboard (port 1: a malformed descriptor)\n"},
        {"a descriptor too short", [](fake_usb_device &d) { d.hub_descriptor.resize(5); },
         "USB input: keyboard (port 1: a malformed descriptor)\n"},
        {"refuses to power its ports", [](fake_usb_device &d) { d.stall_request = 3; },
         "USB input: keyboard (port 1: stalled a request)\n"},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.what);
        reset_machine();
        SetUp();
        xhci.~fake_xhci();
        new (&xhci) fake_xhci();
        fake_usb_device hub = fake_usb_hub(3, 4);
        c.lie(hub);
        xhci.plug(1, hub);
        xhci.plug("1.1", fake_usb_keyboard());
        xhci.plug(2, fake_usb_keyboard());
        EXPECT_EQ(start(), c.line);
        EXPECT_FALSE(xhci.slot_in_use(1));
        EXPECT_FALSE(xhci.slot_in_use("1.1"));
        EXPECT_TRUE(xhci.slot_in_use(2));
        EXPECT_EQ(xhci.faults, std::vector<std::string>{});
    }
}

} // namespace

namespace {

// What a hub says of itself and of its ports, bounded before use.
TEST(UsbHubDecoders, DescriptorsAndPortStatus)
{
    struct row {
        std::vector<uint8_t> descriptor;
        bool ok;
        usb_hub_info info;
    } rows[] = {
        {{9, 0x29, 4, 0x29, 0x00, 50, 100, 0, 0xFF}, true, {4, 1, 100}},  // think time 1
        {{9, 0x29, 8, 0x69, 0x00, 1, 0, 0, 0xFF}, true, {8, 3, 2}},       // QEMU-like, 32 bit times
        {{9, 0x29, 40, 0x00, 0x00, 255, 0, 0, 0}, true, {15, 0, 510}},    // the first 15 ports
        {{9, 0x29, 0, 0x00, 0x00, 1, 0, 0, 0}, false, {}},                // no ports
        {{9, 0x2A, 4, 0x00, 0x00, 1, 0, 0, 0}, false, {}},                // a USB 3 hub's
        {{9, 0x29, 4, 0x00, 0x00, 1}, false, {}},                         // cut short
        {{3, 0x29, 4, 0x00, 0x00, 1, 0, 0, 0}, false, {}},                // says it is short
    };
    for (const row &r : rows) {
        usb_hub_info info;
        EXPECT_EQ(usb_hub_parse_descriptor(r.descriptor.data(), r.descriptor.size(), &info), r.ok);
        EXPECT_EQ(info.ports, r.info.ports);
        EXPECT_EQ(info.think_time, r.info.think_time);
        EXPECT_EQ(info.power_good, r.info.power_good);
    }
    usb_hub_port_status s;
    const uint8_t answer[4] = {0x03, 0x02, 0x11, 0x00}; // connected, enabled, low speed; changes
    EXPECT_TRUE(usb_hub_read_port_status(answer, 4, &s));
    EXPECT_EQ(s.status, USB_HUB_PORT_CONNECTION | USB_HUB_PORT_ENABLE | USB_HUB_PORT_LOW_SPEED);
    EXPECT_EQ(s.change, 0x11);
    EXPECT_FALSE(usb_hub_read_port_status(answer, 3, &s));
    EXPECT_EQ(s.status, 0);
}

} // namespace
