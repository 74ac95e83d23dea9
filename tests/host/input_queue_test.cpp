// Input's way into the event queue: a full queue loses no press or release
// of a button, they arrive in order, nothing overtakes one still owed, and
// the tick sends what the devices owe when they have nothing more to say;
// for every keyboard and pointer, since all of them queue through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "kernel/event.h"
#include "kernel/input/input.h"
#include "kernel/input/input_queue.h"
#include "kernel/input/usb/usb_keyboard.h"
#include "kernel/input/usb/usb_pointer.h"
#include "kernel/interrupt.h"
#include "kernel/keyboard.h"
#include "kernel/mouse.h"
#include "kernel/timer.h"
#include "tests/host/event_reader.h"
#include "tests/host/fake_cpu.h"

namespace {

using ev = pointer_event;

constexpr krn_event_type MOVE = KRN_EVENT_POINTER_MOVE;
constexpr krn_event_type DOWN = KRN_EVENT_POINTER_DOWN;
constexpr krn_event_type UP = KRN_EVENT_POINTER_UP;
constexpr krn_event_type ALT = KRN_EVENT_POINTER_ALT;
constexpr krn_event_type KEY_DOWN = KRN_EVENT_KEY_DOWN;
constexpr krn_event_type KEY_UP = KRN_EVENT_KEY_UP;

struct state {
    int x, y, left, right;
    bool operator==(const state &) const = default;
};

std::ostream &operator<<(std::ostream &out, const state &s)
{
    return out << s.x << "," << s.y << " left " << s.left << " right " << s.right;
}

state pointer()
{
    return {mouse_state.x, mouse_state.y, mouse_state.left, mouse_state.right};
}

class InputQueue : public ::testing::Test {
protected:
    // Input as start-up leaves it on a machine with neither a PS/2
    // controller nor the VMware interface: its tick in the timer's slot. The
    // PS/2 decoder at a packet's start, the pointer in the middle.
    void SetUp() override
    {
        reset_machine();
        krn_input_init_ps2();
        krn_mouse_skip_ps2_data(0);
        krn_mouse_skip_ps2_data(0);
        mouse_state = {400, 300, 0, 0};
        drain_events();
        reset_machine();
    }
};

// Fills the event queue with keys: a busy main loop has left 31 events.
void fill_queue()
{
    for (int i = 0; i < 31; i++)
        krn_event_ipush(KEY_DOWN, 0x1E);
}

std::vector<ev> drain_pointer_events()
{
    std::vector<ev> events = ::drain_pointer_events();
    std::erase_if(events, [](const ev &e) { return e.type == KEY_DOWN; });
    return events;
}

void send(std::vector<uint8_t> bytes)
{
    for (uint8_t byte : bytes)
        krn_mouse_handle_ps2_data(byte);
}

void tick()
{
    krn_interrupt_frame frame = {};
    krn_timer_handle_intr(&frame);
}

// A press and a release that find the queue full are not lost: they reach
// the window system in order, ahead of what the mouse says next, and a move
// made meanwhile is not reported before them.
TEST_F(InputQueue, ButtonChangesOutliveAFullQueue)
{
    fill_queue();
    send({0x09, 0x05, 0x00}); // press at 405,300
    send({0x08, 0x00, 0x00}); // release
    send({0x08, 0x03, 0x00}); // move to 408
    EXPECT_EQ(krn_event_count(), 31);
    EXPECT_EQ(drain_pointer_events(), std::vector<ev>{});
    send({0x0A, 0x02, 0x00}); // secondary press at 410
    EXPECT_EQ(drain_pointer_events(),
              (std::vector<ev>{{DOWN, 405, 300}, {UP, 405, 300}, {ALT, 410, 300}}));
    EXPECT_EQ(pointer(), (state{410, 300, 0, 1}));
}

// The mouse may say nothing more after a release; the timer's next tick
// delivers it, ahead of the tick.
TEST_F(InputQueue, AnOwedReleaseGoesOutWithTheNextTick)
{
    send({0x09, 0x00, 0x00});
    EXPECT_EQ(drain_pointer_events(), (std::vector<ev>{{DOWN, 400, 300}}));
    fill_queue();
    send({0x08, 0x00, 0x00});
    drain_events();
    tick();
    krn_event first = {}, second = {};
    ASSERT_EQ(krn_event_pop(&first), 0);
    ASSERT_EQ(krn_event_pop(&second), 0);
    EXPECT_EQ(first.type, UP);
    EXPECT_EQ(first.data, 300u << 16 | 400u);
    EXPECT_EQ(second.type, KRN_EVENT_TICK);
}

// Pops what the queue holds, then lets the timer deliver what is owed, until
// neither gives anything more; the pointer events in the order they came.
std::vector<ev> drain_with_ticks()
{
    std::vector<ev> events;
    for (int round = 0; round < 100; round++) {
        std::vector<ev> got = drain_pointer_events();
        events.insert(events.end(), got.begin(), got.end());
        std::erase_if(events, [](const ev &e) { return e.type == KRN_EVENT_TICK; });
        tick();
        if (krn_event_count() == 1) { // the tick alone
            drain_events();
            return events;
        }
    }
    ADD_FAILURE() << "the owed events never ran out";
    return events;
}

// However many clicks a full queue meets, every press and release comes out,
// in order; the first sixteen at the very place they happened, the rest where
// the pointer is when they go out. No mouse movement is needed for that.
TEST_F(InputQueue, EveryClickIntoAFullQueueArrives)
{
    fill_queue();
    std::vector<ev> expected;
    for (int i = 0; i < 25; i++) {
        send({0x09, 0x01, 0x00}); // press one column further right
        send({0x08, 0x00, 0x00}); // release
        int x = 401 + i;
        int at = i < 8 ? x : 425; // the list holds 16 events: 8 clicks
        expected.push_back({DOWN, at, 300});
        expected.push_back({UP, at, 300});
    }
    EXPECT_EQ(drain_with_ticks(), expected);
    EXPECT_EQ(pointer(), (state{425, 300, 0, 0}));
}

// A secondary press counted beyond the list still arrives, after the
// primary's changes counted before it.
TEST_F(InputQueue, SecondaryPressesBeyondTheListArrive)
{
    fill_queue();
    for (int i = 0; i < 8; i++) {
        send({0x09, 0x00, 0x00});
        send({0x08, 0x00, 0x00});
    }
    send({0x09, 0x00, 0x00}); // counted: down
    send({0x0A, 0x00, 0x00}); // up with the secondary press: the release wins
    send({0x08, 0x00, 0x00}); // the secondary's release tells nothing
    send({0x0A, 0x00, 0x00}); // counted: alt
    std::vector<ev> events = drain_with_ticks();
    ASSERT_EQ(events.size(), 19u);
    EXPECT_EQ(std::vector<ev>(events.begin() + 16, events.end()),
              (std::vector<ev>{{DOWN, 400, 300}, {UP, 400, 300}, {ALT, 400, 300}}));
    EXPECT_EQ(pointer(), (state{400, 300, 0, 1}));
}

void key(uint8_t byte)
{
    machine.scripted_reads[0x64].push_back(0x01); // a byte waits
    machine.scripted_reads[0x60].push_back(byte);
    krn_interrupt_frame frame = {};
    krn_keyboard_handle_intr(&frame);
}

// A key typed after a click that the full queue held back comes after it,
// even when the window system has just made room for one event only.
TEST_F(InputQueue, AKeyNeverOvertakesAHeldBackClick)
{
    fill_queue();
    send({0x09, 0x05, 0x00}); // press at 405
    send({0x08, 0x00, 0x00}); // release
    krn_event e;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(krn_event_pop(&e), 0);
    key(0x1E); // A pressed: there is room for the press, the release and the key
    key(0x9E); // released: the queue is full again, and it is lost
    std::vector<krn_event> events;
    while (krn_event_pop(&e) == 0)
        events.push_back(e);
    ASSERT_EQ(events.size(), 31u);
    EXPECT_EQ(events[28].type, DOWN);
    EXPECT_EQ(events[29].type, UP);
    EXPECT_EQ(events[30].type, KEY_DOWN);
    EXPECT_EQ(events[30].data & 0xFF, 0x1Eu); // whatever modifiers other tests left held
}

// Every pointer and every keyboard queues through the same place: a click
// from any pointer that the full queue refused comes out before a key from
// any keyboard, and before the next tick; with room for one event only the
// press goes, and the release waits for the tick while the key is lost.
TEST_F(InputQueue, NoKeyFromAnyKeyboardOvertakesAClickFromAnyPointer)
{
    static usb_pointer mouse;
    struct pointer_source {
        const char *what;
        void (*press)();
        void (*release)();
    } pointers[] = {
        {"PS/2 mouse", [] { send({0x09, 0x00, 0x00}); }, [] { send({0x08, 0x00, 0x00}); }},
        {"serial mouse",
         [] { for (uint8_t b : {0x60, 0x00, 0x00}) krn_mouse_handle_uart_data(b); },
         [] { for (uint8_t b : {0x40, 0x00, 0x00}) krn_mouse_handle_uart_data(b); }},
        {"absolute pointer (VMware, USB tablet)",
         // The middle pixel, 400,300, as QEMU encodes it for the VMware interface.
         [] { krn_mouse_handle_absolute(32766, 32766, 1, 0); },
         [] { krn_mouse_handle_absolute(32766, 32766, 0, 0); }},
        {"USB mouse", [] { uint8_t r[3] = {0x01, 0, 0}; usb_pointer_mouse_report(&mouse, r, 3); },
         [] { uint8_t r[3] = {0x00, 0, 0}; usb_pointer_mouse_report(&mouse, r, 3); }},
    };
    static usb_keyboard keyboard;
    struct key_source {
        const char *what;
        void (*press)();
        void (*release)();
    } keyboards[] = {
        {"PS/2 keyboard", [] { key(0x1E); }, [] { key(0x9E); }},
        {"USB keyboard",
         [] { uint8_t r[8] = {0, 0, 0x04}; usb_keyboard_report(&keyboard, r, 8); },
         [] { usb_keyboard_release(&keyboard); }},
    };
    for (const pointer_source &p : pointers) {
        for (const key_source &k : keyboards) {
            SCOPED_TRACE(std::string(p.what) + ", " + k.what);
            mouse_state = {400, 300, 0, 0};
            drain_events();

            fill_queue();
            p.press();
            p.release();
            krn_event e;
            for (int i = 0; i < 3; i++)
                ASSERT_EQ(krn_event_pop(&e), 0);
            k.press();
            std::vector<queued_event> events = drain_events();
            ASSERT_EQ(events.size(), 31u);
            EXPECT_EQ((std::vector<queued_event>(events.end() - 3, events.end())),
                      (std::vector<queued_event>{{DOWN, 300u << 16 | 400},
                                                 {UP, 300u << 16 | 400},
                                                 {KEY_DOWN, 0x1E}}));
            k.release();
            drain_events();

            fill_queue();
            p.press();
            p.release();
            ASSERT_EQ(krn_event_pop(&e), 0);
            k.press(); // room for the press alone: the key is lost
            EXPECT_EQ(drain_events().back(), (queued_event{DOWN, 300u << 16 | 400}));
            tick();
            EXPECT_EQ(drain_events(), (std::vector<queued_event>{{UP, 300u << 16 | 400},
                                                                 {KRN_EVENT_TICK, timer_msecs}}));
            k.release();
            drain_events();
        }
    }
}

// Whatever the window system takes out when, and however long the queue
// stays full: every button change comes out once, each button's in the
// order they were made, and no key comes out before a button change made
// before it.
TEST_F(InputQueue, ButtonChangesKeepTheirOrderAndKeysNeverOvertakeThem)
{
    std::mt19937 random(27);
    std::vector<krn_event_type> pushed_buttons;
    std::vector<uint32_t> pushed_keys;
    // For each key pushed, how many button changes were pushed before it.
    std::vector<size_t> buttons_before_key;
    std::vector<krn_event_type> popped_buttons;
    std::vector<uint32_t> popped_keys;
    auto take = [&](int count) {
        krn_event e;
        for (int i = 0; i < count && krn_event_pop(&e) == 0; i++) {
            if (e.type == DOWN || e.type == UP || e.type == ALT) {
                popped_buttons.push_back(e.type);
            } else if (e.type == KEY_DOWN && e.data >= 0x100) {
                size_t index = e.data - 0x100;
                popped_keys.push_back(e.data);
                ASSERT_GE(popped_buttons.size(), buttons_before_key[index])
                    << "key " << index << " overtook a button change";
            }
        }
    };
    bool left = false;
    fill_queue();
    for (int step = 0; step < 5000; step++) {
        uint32_t position = (random() % 600) << 16 | (random() % 800);
        switch (random() % 10) {
        case 0:
        case 1:
            left = !left;
            pushed_buttons.push_back(left ? DOWN : UP);
            krn_input_queue_push(pushed_buttons.back(), position);
            break;
        case 2:
            pushed_buttons.push_back(ALT);
            krn_input_queue_push(ALT, position);
            break;
        case 3: {
            // Keys numbered by their data, to tell which got through.
            uint32_t data = 0x100 + static_cast<uint32_t>(pushed_keys.size());
            buttons_before_key.push_back(pushed_buttons.size());
            pushed_keys.push_back(data);
            krn_input_queue_push(KEY_DOWN, data);
            break;
        }
        case 4: krn_input_queue_push(MOVE, position); break;
        case 5:
        case 6:
        case 7:
            // Stretches in which the main loop is busy elsewhere.
            if (step / 250 % 2 == 0 || random() % 8 == 0)
                take(static_cast<int>(random() % 6));
            break;
        case 8: tick(); break;
        default: break;
        }
        if (HasFatalFailure())
            return;
    }
    // Until a tick finds nothing more owed.
    for (int round = 0; round < 1000; round++) {
        take(31);
        tick();
        if (krn_event_count() == 1)
            break;
    }
    take(31);
    // Beyond what the list holds, the secondary presses are counted apart
    // and follow the primary's changes: each button's changes keep their order.
    auto of = [](std::vector<krn_event_type> events, bool secondary) {
        std::erase_if(events, [&](krn_event_type t) { return (t == ALT) != secondary; });
        return events;
    };
    EXPECT_EQ(of(popped_buttons, false), of(pushed_buttons, false));
    EXPECT_EQ(of(popped_buttons, true).size(), of(pushed_buttons, true).size());
    EXPECT_EQ(std::adjacent_find(popped_keys.begin(), popped_keys.end(),
                                 std::greater_equal<uint32_t>()),
              popped_keys.end())
        << "keys come out once each, in the order they were pushed";
    EXPECT_FALSE(popped_keys.empty());
    EXPECT_LT(popped_keys.size(), pushed_keys.size()) << "the queue was full at times";
}

} // namespace
