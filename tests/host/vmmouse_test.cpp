// The VMware mouse interface on a fake of its port: finding it, switching it
// to absolute mode, its reports turned into the pointer's events, partial
// reports, a stopped pointer started again, and the PS/2 mouse serving where
// the interface is missing or fails.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "kernel/event.h"
#include "kernel/input/input.h"
#include "kernel/input/vmmouse.h"
#include "kernel/interrupt.h"
#include "kernel/mouse.h"
#include "kernel/ps2.h"
#include "tests/host/event_reader.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint32_t MAGIC = 0x564D5868;
constexpr uint16_t PORT = 0x5658;
constexpr uint32_t ENABLE = 0x45414552, DISABLE = 0xF5, ABSOLUTE = 0x53424152;
constexpr uint32_t ID = 0x3442554A;
constexpr uint32_t LEFT = 0x20, RIGHT = 0x10, MIDDLE = 0x08;

// The interface as QEMU and v86 model it.
struct fake_interface {
    bool answers_version = true;
    bool queues_id = true;
    bool refuses_to_start = false;
    // Lies: claims a full queue of words that never hold the id; or stops
    // again as soon as it is started.
    bool claims_words = false;
    bool stops_when_started = false;
    bool enabled = false, absolute = false;
    unsigned calls = 0;
    std::deque<uint32_t> queue;
    std::vector<uint32_t> requests; // every pointer command, in order

    void report(uint32_t buttons, uint32_t x, uint32_t y, uint32_t wheel = 0)
    {
        if (enabled)
            queue.insert(queue.end(), {buttons, x, y, wheel});
    }

    void operator()(cpu_port_registers &r)
    {
        calls++;
        if (claims_words && ((r.ecx & 0xFFFF) == 40 || (r.ecx & 0xFFFF) == 39)) {
            r.eax = (r.ecx & 0xFFFF) == 40 ? 0xFFFF : 0; // so many words, none the id
            return;
        }
        if (r.eax != MAGIC || (r.edx & 0xFFFF) != PORT) {
            r.eax = 0xFFFFFFFF;
            return;
        }
        switch (r.ecx & 0xFFFF) {
        case 10: // version
            if (!answers_version) {
                r.eax = 0xFFFFFFFF;
                return;
            }
            r.eax = 6;
            r.ebx = MAGIC;
            return;
        case 40: // status
            r.eax = enabled ? static_cast<uint32_t>(queue.size()) : 0xFFFF0000;
            return;
        case 39: { // data
            uint32_t words[4] = {};
            if (r.ebx == 0 || r.ebx > 4 || r.ebx > queue.size()) {
                enabled = false; // asked for too much: stopped
                queue.clear();
            } else {
                for (uint32_t i = 0; i < r.ebx; i++) {
                    words[i] = queue.front();
                    queue.pop_front();
                }
            }
            r.eax = words[0];
            r.ebx = words[1];
            r.ecx = words[2];
            r.edx = words[3];
            return;
        }
        case 41: // command
            requests.push_back(r.ebx);
            if (r.ebx == ENABLE && !refuses_to_start) {
                enabled = true;
                if (queues_id)
                    queue.push_back(ID);
            } else if (r.ebx == DISABLE) {
                enabled = absolute = false;
                queue.clear();
            } else if (r.ebx == ABSOLUTE && enabled) {
                absolute = true;
                if (stops_when_started)
                    enabled = absolute = false;
            }
            r.eax = 0;
            return;
        }
        r.eax = 0xFFFFFFFF;
    }
};

using ev = pointer_event;

// Where QEMU's window puts the host's pixel p of n: p * 32767 / n rounded
// down, which QEMU doubles for the interface.
constexpr uint32_t at(uint32_t p, uint32_t n)
{
    return 2 * (p * 32767 / n);
}
constexpr uint32_t X(uint32_t p) { return at(p, 800); }
constexpr uint32_t Y(uint32_t p) { return at(p, 600); }

constexpr krn_event_type MOVE = KRN_EVENT_POINTER_MOVE;
constexpr krn_event_type DOWN = KRN_EVENT_POINTER_DOWN;
constexpr krn_event_type UP = KRN_EVENT_POINTER_UP;
constexpr krn_event_type ALT = KRN_EVENT_POINTER_ALT;

constexpr auto drain = drain_pointer_events;

// One byte from the PS/2 mouse on IRQ 12, as the emulators send with each report.
void mouse_byte(uint8_t byte)
{
    machine.scripted_reads[0x64].push_back(0x21); // a mouse byte waits
    machine.scripted_reads[0x60].push_back(byte);
    krn_interrupt_frame frame = {};
    krn_ps2_handle_intr(&frame);
}

// A PS/2 packet: with the interface serving, only its doorbell.
void ps2_packet(std::vector<uint8_t> bytes)
{
    for (uint8_t byte : bytes)
        mouse_byte(byte);
}

class VmMouse : public ::testing::Test {
protected:
    fake_interface device;

    void SetUp() override
    {
        reset_machine();
        machine.on_inl_registers = [this](cpu_port_registers &r) { device(r); };
        // The PS/2 decoder at a packet's start, the pointer in the middle, buttons up.
        krn_mouse_skip_ps2_data(0);
        krn_mouse_skip_ps2_data(0);
        mouse_state = {400, 300, 0, 0};
        drain();
    }

    void TearDown() override
    {
        // The other tests' machines have no interface.
        machine.on_inl_registers = nullptr;
        krn_input_init_ps2();
        drain();
    }
};

TEST_F(VmMouse, StartsInAbsoluteModeWhereTheInterfaceAnswers)
{
    krn_input_init_ps2();
    EXPECT_TRUE(device.enabled);
    EXPECT_TRUE(device.absolute);
    EXPECT_EQ(device.requests, (std::vector<uint32_t>{ENABLE, ABSOLUTE}));
    EXPECT_TRUE(device.queue.empty()) << "the id is taken";
    EXPECT_TRUE(machine.interrupts_enabled()) << "the flags are restored";
}

// Where nothing answers, or the interface never shows its id, nothing is
// left switched on and the PS/2 mouse serves.
TEST_F(VmMouse, LeavesThePointerToPs2WhereTheInterfaceIsMissingOrSilent)
{
    const struct {
        const char *what;
        bool answers_version, queues_id, refuses_to_start;
        std::vector<uint32_t> requests;
    } cases[] = {
        {"no interface", false, true, false, {}},
        {"no id after enabling", true, false, false, {ENABLE, DISABLE}},
        {"refuses to start", true, true, true, {ENABLE, DISABLE}},
    };
    for (const auto &c : cases) {
        device = {};
        device.answers_version = c.answers_version;
        device.queues_id = c.queues_id;
        device.refuses_to_start = c.refuses_to_start;
        mouse_state = {400, 300, 0, 0};
        krn_input_init_ps2();
        EXPECT_EQ(device.requests, c.requests) << c.what;
        EXPECT_FALSE(device.absolute) << c.what;
        ps2_packet({0x09, 0x05, 0x00}); // press, five right
        EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 405, 300}})) << c.what;
        ps2_packet({0x08, 0x00, 0x00});
        EXPECT_EQ(drain(), (std::vector<ev>{{UP, 405, 300}})) << c.what;
    }
}

// Every report becomes the pointer's event, 0 and 65535 the first and last
// pixel; the PS/2 packet that announces them moves nothing by itself.
TEST_F(VmMouse, ReportsMoveThePointerAndPressItsButtons)
{
    krn_input_init_ps2();
    const struct {
        const char *what;
        uint32_t buttons, x, y;
        std::vector<ev> events;
    } cases[] = {
        {"top left corner", 0, X(0), Y(0), {{MOVE, 0, 0}}},
        {"bottom right corner", 0, X(799), Y(599), {{MOVE, 799, 599}}},
        {"the far edge itself", 0, 65535, 65535, {}},
        {"the middle", 0, X(400), Y(300), {{MOVE, 400, 300}}},
        {"left pressed there", LEFT, X(400), Y(300), {{DOWN, 400, 300}}},
        {"dragged", LEFT, X(200), Y(449), {{MOVE, 200, 449}}},
        {"released elsewhere", 0, X(201), Y(449), {{UP, 201, 449}}},
        {"right pressed", RIGHT, X(201), Y(449), {{ALT, 201, 449}}},
        {"right released: silent", 0, X(201), Y(449), {}},
        {"middle ignored", MIDDLE, X(201), Y(449), {}},
        {"both: the primary only", LEFT | RIGHT, X(201), Y(449), {{DOWN, 201, 449}}},
        {"beyond the range: the edge", 0, 70000, 0, {{UP, 799, 0}}},
    };
    for (const auto &c : cases) {
        device.report(c.buttons, c.x, c.y);
        ps2_packet({0x09, 0x01, 0x00}); // QEMU's doorbell: a step right, left "held"
        EXPECT_EQ(drain(), c.events) << c.what;
        EXPECT_TRUE(device.queue.empty()) << c.what;
    }
}

// Several reports queued before one interrupt all go out, presses and
// releases each as an event of its own; a report not yet complete waits
// for its rest.
TEST_F(VmMouse, QueuedAndPartialReports)
{
    krn_input_init_ps2();
    device.report(LEFT, 0, 0);
    device.report(0, 0, 0);
    device.report(LEFT, 0, 0);
    device.queue.insert(device.queue.end(), {0, 65535}); // half a release
    mouse_byte(0x08);
    EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 0, 0}, {UP, 0, 0}, {DOWN, 0, 0}}));
    EXPECT_EQ(device.queue.size(), 2u);
    device.queue.insert(device.queue.end(), {65535, 0});
    mouse_byte(0x00);
    EXPECT_EQ(drain(), (std::vector<ev>{{UP, 799, 599}}));
    EXPECT_TRUE(device.queue.empty());
}

// A pointer that has stopped (v86 stops it when its queue overflows) is
// started again in absolute mode, and its next report goes on from there.
// One that will not start again is left to the PS/2 mouse, whose packets
// were kept in step meanwhile.
TEST_F(VmMouse, AStoppedPointerIsStartedAgainOrLeftToPs2)
{
    krn_input_init_ps2();
    device.report(LEFT, X(400), Y(300));
    ps2_packet({0x09, 0x00, 0x00});
    EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 400, 300}}));

    device.enabled = device.absolute = false; // overflowed: the release was lost
    device.queue.clear();
    mouse_byte(0x08);
    EXPECT_TRUE(device.enabled && device.absolute);
    device.report(0, X(400), Y(300));
    mouse_byte(0x00);
    mouse_byte(0x00);
    EXPECT_EQ(drain(), (std::vector<ev>{{UP, 400, 300}}));

    mouse_byte(0x08); // a packet begins while the interface serves
    device.enabled = device.absolute = false;
    device.refuses_to_start = true;
    mouse_byte(0x18); // it fails here: this is the packet's second byte, 24 right,
    mouse_byte(0x00); // not the first byte of a packet of its own
    EXPECT_EQ(drain(), (std::vector<ev>{{MOVE, 424, 300}}));
    ps2_packet({0x08, 0x05, 0x00});
    EXPECT_EQ(drain(), (std::vector<ev>{{MOVE, 429, 300}}));
    EXPECT_EQ(device.requests.back(), DISABLE);
}

// What a device claims is bounded before it costs anything: one that says
// its queue is full of words that never hold the id costs a start no more
// than a real queue's worth of reads; one that stops again whenever it is
// started is started once an interrupt, and after a few such starts in a
// row left to the PS/2 mouse.
TEST_F(VmMouse, ADeviceThatLiesCostsBoundedWork)
{
    device.claims_words = true;
    device.calls = 0;
    EXPECT_FALSE(krn_vmmouse_init());
    EXPECT_LE(device.calls, 1100u); // 1024 words, a few polls and commands
    EXPECT_GE(device.calls, 1024u); // a real full queue is still read through

    device = fake_interface();
    device.stops_when_started = true;
    ASSERT_TRUE(krn_vmmouse_init());
    unsigned interrupts_served = 0;
    for (int i = 0; i < 10; i++) {
        device.calls = 0;
        bool served = krn_vmmouse_handle_intr();
        EXPECT_LE(device.calls, 10u) << "interrupt " << i;
        if (!served)
            break;
        interrupts_served++;
    }
    EXPECT_EQ(interrupts_served, 4u);
    EXPECT_EQ(device.requests.back(), DISABLE);
    EXPECT_FALSE(krn_vmmouse_handle_intr()); // the PS/2 mouse serves from now on
}

} // namespace
