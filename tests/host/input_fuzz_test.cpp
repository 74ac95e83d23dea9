// Random byte streams into the keyboard and both mouse decoders, mixed with
// well-formed packets that push the pointer to its edges. After every byte
// the pointer is on the screen and the queue holds at most 31 events, each
// of a known type with well-formed data. VOSTIL_FUZZ_ITERATIONS makes the
// run longer.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <random>
#include <vector>

#include "kernel/event.h"
#include "kernel/keyboard.h"
#include "kernel/mouse.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint16_t PS2_DATA = 0x60;
constexpr uint16_t PORT_B = 0x61;
constexpr uint16_t PS2_COMMAND = 0x64;
constexpr uint16_t PS2_STATUS = 0x64;

std::vector<krn_event> take_all()
{
    std::vector<krn_event> events;
    krn_event e;
    while (krn_event_pop(&e) == 0)
        events.push_back(e);
    return events;
}

// What is wrong with the event; empty when it is well formed.
std::string check_event(const krn_event &e)
{
    switch (e.type) {
    case KRN_EVENT_POINTER_MOVE:
    case KRN_EVENT_POINTER_DOWN:
    case KRN_EVENT_POINTER_UP:
    case KRN_EVENT_POINTER_ALT:
        if ((e.data & 0xFFFF) > 800 || (e.data >> 16) > 600)
            return "pointer event off the screen";
        return "";
    case KRN_EVENT_KEY_DOWN:
    case KRN_EVENT_KEY_UP:
        if (e.data & 0xFFFFF080u)
            return "key event with bit 7 or bits 12-31 set";
        return "";
    default:
        return "event of type " + std::to_string(e.type);
    }
}

// Checks every queued event, then puts them back as they were: the queue
// merges a move only into a move at its newest end, which never happens to
// a queue pushed back in order, so the queue is unchanged.
void check_queue(const char *source, uint8_t byte, unsigned step)
{
    ASSERT_LE(krn_event_count(), 31) << source << " byte " << int(byte) << " at step " << step;
    std::vector<krn_event> events = take_all();
    for (const krn_event &e : events) {
        ASSERT_EQ(check_event(e), "") << "data " << std::hex << e.data << std::dec << " after "
                                      << source << " byte " << int(byte) << " at step " << step;
        ASSERT_EQ(krn_event_ipush(e.type, e.data), 0);
    }
    ASSERT_EQ(krn_event_count(), events.size());
}

class InputFuzz : public ::testing::Test {
protected:
    // Leaves no events, held modifiers or moved pointer to the tests after.
    void TearDown() override
    {
        reset_machine();
        machine.on_read = [](uint16_t) -> uint8_t { return 0; };
        for (uint8_t release : {0xAA, 0xB6, 0x9D, 0xB8}) {
            machine.scripted_reads[PS2_DATA].push_back(release);
            krn_keyboard_handle_intr(nullptr);
        }
        mouse_state = {400, 300, 0, 0};
        take_all();
        reset_machine();
    }
};

TEST_F(InputFuzz, RandomBytesKeepThePointerOnScreenAndTheQueueWellFormed)
{
    unsigned iterations = 50000;
    if (const char *env = getenv("VOSTIL_FUZZ_ITERATIONS"))
        iterations = strtoul(env, nullptr, 10);
    std::mt19937 rng(20260301);
    auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    // Modifiers, prefixes and Delete, so that the keyboard state changes often.
    const uint8_t key_bytes[] = {0xE0, 0xE1, 0x2A, 0xAA, 0x36, 0xB6,
                                 0x1D, 0x9D, 0x38, 0xB8, 0x53, 0xD3};

    reset_machine();
    take_all();
    mouse_state = {400, 300, 0, 0};
    uint8_t port_b = 0;
    // The controller always takes a command, so a reset costs no waiting,
    // and has a byte for every keyboard interrupt; port B shows random
    // speaker bits, which each acknowledge must keep.
    machine.on_read = [&](uint16_t port) -> uint8_t {
        return port == PORT_B ? port_b : port == PS2_STATUS ? 0x01 : 0;
    };

    std::vector<uint8_t> pending; // the rest of a well-formed mouse packet
    int pending_source = 0;
    for (unsigned step = 0; step < iterations; step++) {
        int source = pending.empty() ? pick(3) : pending_source;
        uint8_t byte;
        if (!pending.empty()) {
            byte = pending.front();
            pending.erase(pending.begin());
        } else if (source == 0) {
            byte = pick(3) ? rng() : key_bytes[pick(sizeof key_bytes)];
        } else if (pick(2)) {
            byte = rng();
        } else if (source == 1) { // PS/2: bit 3, random buttons and signs; big deltas
            byte = 0x08 | (rng() & 0x37);
            pending = {uint8_t(rng()), uint8_t(rng())};
            pending_source = source;
        } else { // serial: bit 6 and random bits, then two 7-bit bytes
            byte = 0x40 | (rng() & 0x3F);
            pending = {uint8_t(rng() & 0x7F), uint8_t(rng() & 0x7F)};
            pending_source = source;
        }

        const char *name;
        if (source == 0) {
            name = "keyboard";
            port_b = rng() & 0x0F;
            machine.writes.clear();
            machine.scripted_reads[PS2_DATA].push_back(byte);
            krn_keyboard_handle_intr(nullptr);
            std::vector<port_write> acks = machine.writes_to(PORT_B);
            std::vector<port_write> pulse = {{PORT_B, uint8_t(port_b | 0x80)}, {PORT_B, port_b}};
            ASSERT_EQ(acks, pulse) << "step " << step;
            for (const port_write &w : machine.writes_to(PS2_COMMAND))
                ASSERT_EQ(w.value, 0xFE) << "step " << step;
        } else if (source == 1) {
            name = "PS/2 mouse";
            krn_mouse_handle_ps2_data(byte);
        } else {
            name = "serial mouse";
            krn_mouse_handle_uart_data(byte);
        }

        ASSERT_TRUE(mouse_state.x >= 0 && mouse_state.x <= 800 && mouse_state.y >= 0 &&
                    mouse_state.y <= 600)
            << "pointer at " << mouse_state.x << "," << mouse_state.y << " after " << name
            << " byte " << int(byte) << " at step " << step;
        ASSERT_LE(mouse_state.left, 1);
        ASSERT_LE(mouse_state.right, 1);
        check_queue(name, byte, step);
        if (HasFatalFailure())
            return;
        // Now and then the main loop catches up; in between the queue fills.
        if (pick(64) == 0)
            take_all();
    }
}

} // namespace
