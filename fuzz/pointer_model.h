// A model of the pointer logic for the pointing devices' fuzz targets,
// written from what the devices promise rather than from the code: where a
// step or a position puts the pointer and which one event it gives; and a
// check of what the system queued against it, exact while the queue has
// room, and where it had none, that no button change was lost or reordered.
#pragma once

#include <stdint.h>

#include <vector>

#include "fuzz/fuzz.h"
#include "kernel/display/display.h"
#include "kernel/input/input_queue.h"
#include "kernel/mouse.h"

struct pointer_model {
    int x = 400, y = 300; // 0-800, 0-600
    bool left = false, right = false;

    // A button change outranks a move; releasing the secondary tells nothing.
    std::vector<fuzz_event> go(int new_x, int new_y, bool new_left, bool new_right)
    {
        std::vector<fuzz_event> events;
        krn_event_type type = new_left && !left   ? KRN_EVENT_POINTER_DOWN
                              : !new_left && left ? KRN_EVENT_POINTER_UP
                              : new_right && !right ? KRN_EVENT_POINTER_ALT
                              : new_x != x || new_y != y ? KRN_EVENT_POINTER_MOVE
                                                         : KRN_EVENT_NONE;
        if (type != KRN_EVENT_NONE)
            events.push_back({type, uint32_t(new_y) << 16 | uint32_t(new_x)});
        x = new_x, y = new_y, left = new_left, right = new_right;
        return events;
    }

    static int clamp(int64_t value, int64_t max) { return int(value < 0 ? 0 : value > max ? max : value); }

    // dx to the right, dy upward, any size.
    std::vector<fuzz_event> step(int64_t dx, int64_t dy, bool l, bool r)
    {
        return go(clamp(x + dx, 800), clamp(y - dy, 600), l, r);
    }

    // The host's pixel p of n comes as p * 65535 / n rounded down; each value
    // goes back to the first pixel that has it (or a larger one), the far
    // edge's own to the last pixel.
    static int desktop_pixel(uint32_t value, uint32_t pixels, uint32_t origin, uint32_t scale,
                             int desktop)
    {
        if (pixels == 0)
            return int(first_pixel(value, uint32_t(desktop)));
        uint32_t p = first_pixel(value, pixels);
        if (p < origin)
            return 0;
        uint32_t d = (p - origin) / scale;
        return d < uint32_t(desktop) ? int(d) : desktop - 1;
    }

    // The smallest pixel whose encoding is at least the value: a binary
    // search over the encoding itself, not its algebraic inverse.
    static uint32_t first_pixel(uint32_t value, uint32_t pixels)
    {
        uint64_t low = 0, high = pixels - 1; // the answer lies in [low, high]
        while (low < high) {
            uint64_t mid = (low + high) / 2;
            if (mid * 65535 / pixels >= value)
                high = mid;
            else
                low = mid + 1;
        }
        return uint32_t(low);
    }

    std::vector<fuzz_event> absolute(uint16_t vx, uint16_t vy, bool l, bool r)
    {
        return go(desktop_pixel(vx, krn_display.width, krn_display.origin_x, krn_display.scale, 800),
                  desktop_pixel(vy, krn_display.height, krn_display.origin_y, krn_display.scale, 600),
                  l, r);
    }
};

// Compares what the system queued with what the model says it should,
// window by window between the moments the main loop would take the queue.
class event_check {
public:
    void expect(const std::vector<fuzz_event> &events)
    {
        for (const fuzz_event &e : events) {
            // The queue merges a move into a move at its newest end.
            if (e.type == KRN_EVENT_POINTER_MOVE && !window.empty() &&
                window.back().type == KRN_EVENT_POINTER_MOVE)
                window.back() = e;
            else
                window.push_back(e);
            if (is_button(e.type))
                model_buttons.push_back(e.type);
        }
    }

    // The main loop takes everything queued. While nothing was ever lost to
    // a full queue, that is exactly the model's window.
    void take(const char *where, size_t at)
    {
        std::vector<fuzz_event> queued = fuzz_take_events();
        for (const fuzz_event &e : queued) {
            FUZZ_CHECK((e.data & 0xFFFF) <= 800 && (e.data >> 16) <= 600,
                       "%s %zu: an event off the screen: %s", where, at, fuzz_describe(queued));
            if (is_button(e.type))
                system_buttons.push_back(e.type);
        }
        if (exact && window.size() < KRN_EVENT_QUEUE_SIZE) {
            FUZZ_CHECK(queued == window, "%s %zu: queued %s", where, at, fuzz_describe(queued));
        } else {
            exact = false;
        }
        window.clear();
    }

    // At the end, with the ticks' help, everything owed arrives: every press
    // and release of the primary button the model made, in its order, and
    // as many secondary presses. (Beyond the changes input's queue lists one
    // by one, it counts them, and a counted secondary press comes after the
    // primary's counted changes: the order between the two buttons is kept
    // only that far.)
    void finish(const char *where)
    {
        take(where, 0);
        for (int tick = 0; tick < 1 << 16; tick++) {
            krn_input_queue_tick(0);
            if (krn_event_count() == 0)
                break;
            take(where, 0);
        }
        compare(where, "primary", [](krn_event_type t) { return t != KRN_EVENT_POINTER_ALT; });
        compare(where, "secondary", [](krn_event_type t) { return t == KRN_EVENT_POINTER_ALT; });
    }

private:
    template <typename Pick>
    void compare(const char *where, const char *button, Pick pick)
    {
        std::vector<krn_event_type> made, arrived;
        for (krn_event_type t : model_buttons)
            if (pick(t))
                made.push_back(t);
        for (krn_event_type t : system_buttons)
            if (pick(t))
                arrived.push_back(t);
        size_t same = 0;
        while (same < made.size() && same < arrived.size() && made[same] == arrived[same])
            same++;
        FUZZ_CHECK(made == arrived, "%s: %zu %s button events arrived, %zu made, the first %zu alike",
                   where, arrived.size(), button, made.size(), same);
    }

    static bool is_button(krn_event_type t)
    {
        return t == KRN_EVENT_POINTER_DOWN || t == KRN_EVENT_POINTER_UP || t == KRN_EVENT_POINTER_ALT;
    }

    std::vector<fuzz_event> window;
    std::vector<krn_event_type> model_buttons, system_buttons;
    bool exact = true;
};

// The pointer as start-up leaves it, and nothing owed or queued from before.
inline void pointer_start_fresh()
{
    for (int tick = 0; tick < 1 << 16; tick++) {
        krn_input_queue_tick(0);
        if (fuzz_take_events().empty())
            break;
    }
    mouse_state = {400, 300, 0, 0};
}

// A byte decoder's input: the first byte says how often the main loop takes the queue
// (after every byte, or after so many, so that the queue fills); each byte after it goes
// to the decoder and to its model (a `take(byte)` giving the events, and its `pointer`),
// which must agree at every byte.
template <typename Model>
void fuzz_pointer_bytes(const uint8_t *data, size_t size, void (*decoder)(uint8_t), Model &model)
{
    pointer_start_fresh();
    if (size == 0)
        return;
    size_t every = data[0] < 0x80 ? 1 : data[0] - 0x7F;
    event_check check;
    for (size_t i = 1; i < size; i++) {
        decoder(data[i]);
        check.expect(model.take(data[i]));
        const pointer_model &p = model.pointer;
        FUZZ_CHECK(mouse_state.x == p.x && mouse_state.y == p.y && mouse_state.left == p.left &&
                       mouse_state.right == p.right,
                   "byte %zu: the pointer at %d,%d, the model's at %d,%d", i, mouse_state.x,
                   mouse_state.y, p.x, p.y);
        if (i % every == 0)
            check.take("byte", i);
    }
    check.finish("the end");
}

