// The pointer: the PS/2 and serial packet decoders, the choice of at most one
// event per packet, and the position kept within 0-800 x 0-600.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/event.h"
#include "kernel/mouse.h"
#include "tests/host/event_reader.h"
#include "tests/host/fake_cpu.h"

namespace {

using ev = pointer_event;

constexpr krn_event_type MOVE = KRN_EVENT_POINTER_MOVE;
constexpr krn_event_type DOWN = KRN_EVENT_POINTER_DOWN;
constexpr krn_event_type UP = KRN_EVENT_POINTER_UP;
constexpr krn_event_type ALT = KRN_EVENT_POINTER_ALT;

// Takes whatever events are queued and leaves the queue empty, so each call reports only what
// happened since the last one.
constexpr auto drain = drain_pointer_events;

// A snapshot of the pointer that can be compared in one go: the defaulted operator covers position
// and both buttons, so a wrong button fails a case even when the position is right.
struct state {
    int x, y, left, right;
    bool operator==(const state &) const = default;
};

// GoogleTest finds this by argument lookup, so a failed comparison prints "405,300 left 0 right 0"
// instead of raw bytes. It has to stay in the same namespace as the struct.
std::ostream &operator<<(std::ostream &out, const state &s)
{
    return out << s.x << "," << s.y << " left " << s.left << " right " << s.right;
}

state pointer()
{
    return {mouse_state.x, mouse_state.y, mouse_state.left, mouse_state.right};
}

// Two bytes bring the PS/2 decoder to a packet's first byte from anywhere;
// a serial first byte and two more end any serial packet. What that does to
// the pointer is undone after.
void reset_pointer()
{
    // A zero lacks bit 3, so it cannot start a packet. If two bytes are still due, the two zeros
    // supply them; if one is due, the first zero completes the packet and the second is skipped;
    // if none is, both are skipped.
    krn_mouse_handle_ps2_data(0);
    krn_mouse_handle_ps2_data(0);
    for (uint8_t byte : {0x40, 0x00, 0x00})
        krn_mouse_handle_uart_data(byte);
    // Comes after the bytes above, since completing a cut packet can move the pointer or change a
    // button. The drain is last so that events from those packets do not show up in the next case.
    mouse_state = {400, 300, 0, 0};
    drain();
}

// The bytes may hold several packets. Events are listed in queue order and the state is the one
// after the last byte; both are needed, as a secondary release changes the state without an event.
struct packet_case {
    const char *what;
    std::vector<uint8_t> bytes;
    std::vector<ev> events;
    state after;
};

class Mouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        reset_pointer();
    }

    // The decoder is passed in, so one loop serves both protocols. Each case starts from the
    // centre with no button held, and a failed expectation does not stop the cases after it.
    static void run(const std::vector<packet_case> &cases, void (*feed)(uint8_t))
    {
        for (const packet_case &c : cases) {
            reset_pointer();
            for (uint8_t byte : c.bytes)
                feed(byte);
            EXPECT_EQ(drain(), c.events) << c.what;
            EXPECT_EQ(pointer(), c.after) << c.what;
        }
    }
};

TEST_F(Mouse, Ps2Packets)
{
    // Bits 0 and 1 of the first byte are the primary and secondary buttons, bits 4 and 5 the signs
    // of dx and dy, bits 6 and 7 their overflows. PS/2 counts dy upward, so it is subtracted: in
    // 0x38, 0xFB, 0xF6 dx is 251 - 256 = -5 and dy is 246 - 256 = -10, taking 400,300 to 395,310.
    run({
        {"move right", {0x08, 0x05, 0x00}, {{MOVE, 405, 300}}, {405, 300, 0, 0}},
        {"one left, one down", {0x38, 0xFF, 0xFF}, {{MOVE, 399, 301}}, {399, 301, 0, 0}},
        {"negative deltas", {0x38, 0xFB, 0xF6}, {{MOVE, 395, 310}}, {395, 310, 0, 0}},
        {"up", {0x08, 0x00, 0x0A}, {{MOVE, 400, 290}}, {400, 290, 0, 0}},
        {"sign bit alone is -256", {0x18, 0x00, 0x00}, {{MOVE, 144, 300}}, {144, 300, 0, 0}},
        {"primary down and up", {0x09, 0x00, 0x00, 0x08, 0x00, 0x00},
         {{DOWN, 400, 300}, {UP, 400, 300}}, {400, 300, 0, 0}},
        {"secondary: press, release (silent), press",
         {0x0A, 0x00, 0x00, 0x08, 0x00, 0x00, 0x0A, 0x00, 0x00},
         {{ALT, 400, 300}, {ALT, 400, 300}}, {400, 300, 0, 1}},
        {"a button change outranks the move and carries the new position",
         {0x09, 0x0A, 0x00}, {{DOWN, 410, 300}}, {410, 300, 1, 0}},
        {"dragging with the primary button held", {0x09, 0x00, 0x00, 0x09, 0x05, 0x00},
         {{DOWN, 400, 300}, {MOVE, 405, 300}}, {405, 300, 1, 0}},
        {"both buttons: only the primary", {0x0B, 0x00, 0x00},
         {{DOWN, 400, 300}}, {400, 300, 1, 1}},
        {"primary released, secondary still held", {0x0B, 0x00, 0x00, 0x0A, 0x00, 0x00},
         {{DOWN, 400, 300}, {UP, 400, 300}}, {400, 300, 0, 1}},
        {"secondary released while moving", {0x0A, 0x00, 0x00, 0x08, 0x03, 0x00},
         {{ALT, 400, 300}, {MOVE, 403, 300}}, {403, 300, 0, 0}},
        {"middle button ignored", {0x0C, 0x00, 0x00}, {}, {400, 300, 0, 0}},
        {"nothing changes", {0x08, 0x00, 0x00}, {}, {400, 300, 0, 0}},
        {"X overflow", {0x48, 0x05, 0x05}, {}, {400, 300, 0, 0}},
        {"Y overflow with a button", {0x89, 0x05, 0x05}, {}, {400, 300, 0, 0}},
        {"bytes without bit 3 skipped until a first byte", {0x07, 0x00, 0x05, 0x08, 0x05, 0x00},
         {{MOVE, 405, 300}}, {405, 300, 0, 0}},
        {"far right stops at 800",
         {0x08, 0x7F, 0x00, 0x08, 0x7F, 0x00, 0x08, 0x7F, 0x00, 0x08, 0x7F, 0x00},
         {{MOVE, 800, 300}}, {800, 300, 0, 0}},
        {"far up stops at 0", {0x08, 0x00, 0x7F, 0x08, 0x00, 0x7F, 0x08, 0x00, 0x7F},
         {{MOVE, 400, 0}}, {400, 0, 0, 0}},
        {"far left stops at 0",
         {0x18, 0x80, 0x00, 0x18, 0x80, 0x00, 0x18, 0x80, 0x00, 0x18, 0x80, 0x00},
         {{MOVE, 0, 300}}, {0, 300, 0, 0}},
        {"far down stops at 600", {0x28, 0x00, 0x80, 0x28, 0x00, 0x80, 0x28, 0x00, 0x80},
         {{MOVE, 400, 600}}, {400, 600, 0, 0}},
    }, krn_mouse_handle_ps2_data);
}

// The queue merges consecutive moves, so a run of moves shows as its last.
// Pushing against an edge after the queue was emptied must add nothing.
TEST_F(Mouse, NoEventAtAnEdgeAlreadyReached)
{
    // Four packets are the fewest that reach the edge: three steps of 127 from 400 end at 781, the
    // fourth would be 908 and stops at 800.
    for (int i = 0; i < 4; i++)
        for (uint8_t byte : {0x08, 0x7F, 0x00})
            krn_mouse_handle_ps2_data(byte);
    drain();
    for (uint8_t byte : {0x08, 0x7F, 0x00})
        krn_mouse_handle_ps2_data(byte);
    EXPECT_EQ(drain(), std::vector<ev>());
    EXPECT_EQ(pointer(), (state{800, 300, 0, 0}));
}

TEST_F(Mouse, SerialPackets)
{
    // The first byte has bit 6 set, the buttons in 0x20 and 0x10, and the top two bits of dx and
    // dy in its low four. Each data byte adds six bits: 0x43 with 0x3F makes 0xFF, or -1, and 0x42
    // with 0x00 makes 0x80, or -128. Here dy grows downward, opposite to PS/2. In the cut packet,
    // the press in 0x60 is dropped with it, so no button event appears.
    run({
        {"five right", {0x40, 0x05, 0x00}, {{MOVE, 405, 300}}, {405, 300, 0, 0}},
        {"primary down", {0x60, 0x00, 0x00}, {{DOWN, 400, 300}}, {400, 300, 1, 0}},
        {"secondary down", {0x50, 0x00, 0x00}, {{ALT, 400, 300}}, {400, 300, 0, 1}},
        {"dy grows downward", {0x40, 0x00, 0x05}, {{MOVE, 400, 305}}, {400, 305, 0, 0}},
        {"high bits of dx: -1", {0x43, 0x3F, 0x00}, {{MOVE, 399, 300}}, {399, 300, 0, 0}},
        {"high bits of dx: +64", {0x41, 0x00, 0x00}, {{MOVE, 464, 300}}, {464, 300, 0, 0}},
        {"high bits of dx: -128", {0x42, 0x00, 0x00}, {{MOVE, 272, 300}}, {272, 300, 0, 0}},
        {"high bits of dy: -1 is up", {0x4C, 0x00, 0x3F}, {{MOVE, 400, 299}}, {400, 299, 0, 0}},
        {"bit 7 of data bytes ignored", {0x40, 0x85, 0x80}, {{MOVE, 405, 300}}, {405, 300, 0, 0}},
        {"a first byte restarts a cut packet", {0x60, 0x05, 0x40, 0x05, 0x00},
         {{MOVE, 405, 300}}, {405, 300, 0, 0}},
        {"bytes before a first byte skipped", {0x05, 0x3F, 0x40, 0x05, 0x00},
         {{MOVE, 405, 300}}, {405, 300, 0, 0}},
        {"press and release", {0x60, 0x00, 0x00, 0x40, 0x00, 0x00},
         {{DOWN, 400, 300}, {UP, 400, 300}}, {400, 300, 0, 0}},
        {"far down stops at 600", {0x44, 0x00, 0x3F, 0x44, 0x00, 0x3F, 0x44, 0x00, 0x3F},
         {{MOVE, 400, 600}}, {400, 600, 0, 0}},
    }, krn_mouse_handle_uart_data);
}

// Goes past the decoders to the step that applies a movement, with deltas no packet could carry.
// The last two cases land exactly on a corner, showing that 0, 800 and 600 are themselves
// reachable.
TEST_F(Mouse, PacketsClampLargeDeltas)
{
    const struct {
        int dx, dy;
        state after;
    } cases[] = {
        {100000, 0, {800, 300, 0, 0}},
        {-100000, 0, {0, 300, 0, 0}},
        {0, 100000, {400, 0, 0, 0}},
        {0, -100000, {400, 600, 0, 0}},
        {400, -300, {800, 600, 0, 0}},
        {-400, 300, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        reset_pointer();
        // A positive dy means up here, as in PS/2, so 300 takes y from 300 to 0. Both buttons stay
        // released, leaving a move as the only possible event.
        krn_mouse_handle_packet(c.dx, c.dy, 0, 0);
        EXPECT_EQ(pointer(), c.after) << c.dx << "," << c.dy;
        // The event must carry the position after clamping, not the one the delta asked for.
        EXPECT_EQ(drain(), (std::vector<ev>{{MOVE, c.after.x, c.after.y}}));
    }
}

} // namespace
