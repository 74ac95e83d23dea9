// Reports as devices send them, of any length, each against a model. The
// input's first byte picks the decoder: a boot keyboard (the keys held
// after each report must be the report's, every key pressed once and let go
// once), a boot mouse (the pointer and its buttons where the packet puts
// them, and the one event the pointer logic chooses), or a tablet whose
// report descriptor comes next in the input (the buttons as a plain reading
// of the descriptor's fields says, bit by bit, and the pointer on the
// screen). Every pointer lets go of what it holds when it goes.
#include <stddef.h>
#include <stdint.h>

#include <set>
#include <vector>

#include "fuzz/fuzz.h"
#include "fuzz/usb_fuzz.h"
#include "kernel/input/usb/usb_hid.h"
#include "kernel/input/usb/usb_keyboard.h"
#include "kernel/input/usb/usb_pointer.h"
#include "kernel/keyboard.h"
#include "kernel/mouse.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr size_t BOOT_KEYBOARD = 8;
constexpr uint8_t ROLLOVER_LAST = 0x03; // usages 1-3: the keyboard could not tell
constexpr uint16_t EXTENDED = 0x100;
// The modifiers' codes, which the PS/2 logic folds (both Ctrl keys are one
// Ctrl): the model leaves them out and checks them at the end.
bool modifier(uint16_t key)
{
    uint8_t code = key & 0x7F;
    return code == 0x1D || code == 0x2A || code == 0x36 || code == 0x38 || key == (EXTENDED | 0x5B) ||
           key == (EXTENDED | 0x5C);
}

// The keys (code, 0x100 for the prefix) that the events say are held.
void apply_events(std::set<uint16_t> &held, const std::vector<fuzz_event> &events)
{
    for (const fuzz_event &e : events) {
        uint16_t key = static_cast<uint16_t>((e.data >> 8 & 1 ? EXTENDED : 0) | (e.data & 0x7F));
        if (modifier(key))
            continue;
        if (e.type == KRN_EVENT_KEY_DOWN) {
            FUZZ_CHECK(held.insert(key).second, "key %x pressed while held", key);
        } else if (e.type == KRN_EVENT_KEY_UP) {
            FUZZ_CHECK(held.erase(key) == 1, "key %x let go while not held", key);
        }
    }
}

void keyboard(usb_fuzz_input &in)
{
    static usb_keyboard k;
    k = {};
    std::set<uint16_t> held;
    while (in.more()) {
        std::vector<uint8_t> report = in.bytes(in.byte() % 17);
        usb_keyboard_report(&k, report.data(), report.size());
        std::set<uint16_t> before = held;
        apply_events(held, fuzz_take_events());
        bool counts = report.size() >= BOOT_KEYBOARD;
        for (size_t i = 2; counts && i < BOOT_KEYBOARD; i++)
            counts = report[i] == 0 || report[i] > ROLLOVER_LAST;
        if (!counts) {
            FUZZ_CHECK(held == before, "a report that says nothing changed the keys");
            continue;
        }
        std::set<uint16_t> wanted;
        for (size_t i = 2; i < BOOT_KEYBOARD; i++)
            if (uint16_t code = usb_keyboard_scancode(report[i]); code && !modifier(code))
                wanted.insert(code);
        FUZZ_CHECK(held == wanted, "after a report, %zu keys held instead of %zu", held.size(),
                   wanted.size());
    }
    usb_keyboard_release(&k);
    apply_events(held, fuzz_take_events());
    FUZZ_CHECK(held.empty(), "%zu keys still held after the keyboard went", held.size());
}

int clamp(int value, int most)
{
    return value < 0 ? 0 : value > most ? most : value;
}

void mouse(usb_fuzz_input &in)
{
    usb_pointer p = {};
    while (in.more()) {
        std::vector<uint8_t> report = in.bytes(in.byte() % 9);
        krn_mouse_state was = mouse_state;
        usb_pointer_mouse_report(&p, report.data(), report.size());
        std::vector<fuzz_event> events = fuzz_take_events();
        if (report.size() < 3) {
            FUZZ_CHECK(events.empty(), "a short report made %s", fuzz_describe(events));
            continue;
        }
        int x = clamp(was.x + static_cast<int8_t>(report[1]), 800);
        int y = clamp(was.y + static_cast<int8_t>(report[2]), 600);
        bool left = report[0] & 1, right = report[0] & 2;
        krn_event_type type = left && !was.left    ? KRN_EVENT_POINTER_DOWN
                              : !left && was.left  ? KRN_EVENT_POINTER_UP
                              : right && !was.right ? KRN_EVENT_POINTER_ALT
                              : x != was.x || y != was.y ? KRN_EVENT_POINTER_MOVE
                                                         : KRN_EVENT_NONE;
        std::vector<fuzz_event> expected;
        if (type != KRN_EVENT_NONE)
            expected.push_back({type, uint32_t(y) << 16 | uint32_t(x)});
        FUZZ_CHECK(events == expected, "mouse report: %s, expected %s", fuzz_describe(events),
                   fuzz_describe(expected));
    }
    usb_pointer_release(&p);
    fuzz_take_events();
    FUZZ_CHECK(!mouse_state.left && !mouse_state.right, "a button held after the mouse went");
}

// A field read the plain way, bit by bit.
uint32_t plain_bits(const std::vector<uint8_t> &report, size_t skip, const usb_hid_field &f)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < f.size && i < 32; i++) {
        size_t bit = f.offset + i, byte = skip + bit / 8;
        if (byte < report.size() && report[byte] >> (bit % 8) & 1)
            value |= 1u << i;
    }
    return value;
}

void tablet(usb_fuzz_input &in)
{
    std::vector<uint8_t> descriptor = in.bytes(in.byte());
    usb_hid_pointer_layout layout;
    if (usb_hid_parse_pointer(descriptor.data(), descriptor.size(), &layout) != USB_HID_POINTER)
        return;
    usb_pointer p = {};
    bool left = false, right = false;
    while (in.more()) {
        std::vector<uint8_t> report = in.bytes(in.byte() % 66);
        usb_pointer_tablet_report(&p, &layout, report.data(), report.size());
        fuzz_take_events();
        size_t skip = layout.report_ids ? 1 : 0;
        if (report.size() >= skip) {
            uint8_t id = skip ? report[0] : 0;
            bool buttons = layout.buttons.size && layout.buttons.report_id == id;
            bool tip = layout.tip.size && layout.tip.report_id == id;
            bool moves = layout.x.report_id == id;
            if (buttons || tip) {
                uint32_t b = buttons ? plain_bits(report, skip, layout.buttons) : 0;
                left = (b & 1) || (tip && plain_bits(report, skip, layout.tip));
                right = b & 2;
            } else if (!moves) {
                continue;
            }
        }
        FUZZ_CHECK(mouse_state.left == left && mouse_state.right == right,
                   "tablet buttons %d %d, expected %d %d", mouse_state.left, mouse_state.right,
                   left, right);
        FUZZ_CHECK(mouse_state.x >= 0 && mouse_state.x < 800 && mouse_state.y >= 0 &&
                       mouse_state.y < 600,
                   "the pointer off the screen at %d,%d", mouse_state.x, mouse_state.y);
    }
    usb_pointer_release(&p);
    fuzz_take_events();
    FUZZ_CHECK(!mouse_state.left && !mouse_state.right, "a button held after the tablet went");
}

// No key or button held from an earlier input.
void start_fresh()
{
    reset_machine();
    mouse_state = {400, 300, 0, 0};
    for (uint8_t code : {0x2A, 0x36, 0x1D, 0x38})
        krn_keyboard_handle_key(code, false, false);
    fuzz_take_events();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    start_fresh();
    usb_fuzz_input in{data, size};
    switch (in.byte() % 3) {
    case 0: keyboard(in); break;
    case 1: mouse(in); break;
    default: tablet(in); break;
    }
    return 0;
}
