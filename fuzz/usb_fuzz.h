// What the USB targets that drive the whole driver share: a fake xHCI
// controller started afresh for each input (a record of the driver's own,
// not the start-up's scan of the bus), devices built from the input's bytes,
// ticks, and the checks that must hold once everything is pulled out again:
// the controller saw nothing a real one would fault, no button and no key
// is held, and nothing repeats.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "kernel/input/input_queue.h"
#include "kernel/input/usb/usb_device.h"
#include "kernel/input/usb/usb_keyboard.h"
#include "kernel/input/usb/xhci.h"
#include "kernel/interrupt.h"
#include "kernel/keyboard.h"
#include "kernel/mboot.h"
#include "kernel/mouse.h"
#include "kernel/timer.h"
#include "tests/host/fake_cpu.h"
#include "tests/host/fake_xhci.h"

// The input, read a byte or a run of bytes at a time; 0 once it is used up.
// (The report target reads its input so too.)
struct usb_fuzz_input {
    const uint8_t *data;
    size_t size, at = 0;

    bool more() const { return at < size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    std::vector<uint8_t> bytes(size_t count)
    {
        std::vector<uint8_t> out;
        while (count-- && at < size)
            out.push_back(data[at++]);
        return out;
    }
};

// The controller's record lives in static memory, as the kernel's does: the
// fake reaches the driver's memory by 32-bit addresses.
class usb_fuzz_machine {
public:
    fake_xhci xhci;

    // A machine whose halts wait for the next tick, and the controller at
    // 00:04.0 started and its ports looked at.
    usb_fuzz_machine()
    {
        static krn_mboot_info memory;
        memory = {};
        memory.flags = KRN_MBOOT_FLAG_MEMORY;
        memory.mem_lower = 639;
        memory.mem_upper = (0x80000000 - 0x100000) / 1024;
        reset_machine();
        krn_core_mboot_info = &memory;
        timer_msecs = 0;
        krn_timer_tick_cb = nullptr;
        mouse_state = {400, 300, 0, 0};
        machine.on_hlt = [this] { tick(); };
        xhci.install();
        const char *problem = usb_xhci_start(&controller, {0, 4, 0});
        FUZZ_CHECK(!problem, "the fake controller did not start: %s", problem);
        usb_xhci_take_up_ports(&controller);
        fuzz_take_events();
    }

    ~usb_fuzz_machine() { usb_xhci_forget(&controller); }

    // One machine at a time, in static memory, made afresh for each input.
    static usb_fuzz_machine &fresh()
    {
        alignas(usb_fuzz_machine) static unsigned char place[sizeof(usb_fuzz_machine)];
        static usb_fuzz_machine *made;
        if (made)
            made->~usb_fuzz_machine();
        made = new (place) usb_fuzz_machine();
        return *made;
    }

    // One timer tick and what input does on it, as its slot in the timer
    // would: what the full queue owes first, then the controller. The events
    // go as a main loop would take them.
    void tick()
    {
        krn_interrupt_frame frame = {};
        krn_timer_handle_intr(&frame);
        krn_input_queue_tick(timer_msecs);
        usb_xhci_poll(&controller, timer_msecs);
        usb_device_check_deadlines(timer_msecs);
        usb_keyboard_tick(timer_msecs);
        take_events();
    }

    void ticks(int count)
    {
        for (int i = 0; i < count; i++)
            tick();
    }

    void take_events()
    {
        for (const fuzz_event &e : fuzz_take_events())
            keys_down += e.type == KRN_EVENT_KEY_DOWN;
    }

    // Everything pulled out, the time for it to be let go, then: no fault,
    // nothing held, and a second with no repeat.
    void check_all_let_go(const std::vector<std::string> &plugged)
    {
        for (const std::string &where : plugged)
            xhci.unplug(where);
        // Until nothing waits for an answer any more, at most a deadline's
        // worth and then some.
        for (int i = 0; i < 250 && !usb_xhci_settled(&controller); i++)
            tick();
        ticks(2);
        FUZZ_CHECK(xhci.faults.empty(), "the controller saw: %s", xhci.faults.front().c_str());
        FUZZ_CHECK(!mouse_state.left && !mouse_state.right, "a button still held (%d, %d)",
                   mouse_state.left, mouse_state.right);
        // A key held would repeat within the repeat's delay.
        keys_down = 0;
        ticks(60);

        FUZZ_CHECK(keys_down == 0, "%d keys repeat with every device pulled out", keys_down);
        // No modifier is still held: a key now has none.
        krn_keyboard_handle_key(0x1E, false, true);
        std::vector<fuzz_event> pressed = fuzz_take_events();
        krn_keyboard_handle_key(0x1E, false, false);
        fuzz_take_events();
        FUZZ_CHECK(pressed.size() == 1 && pressed[0].data == 0x001E,
                   "a modifier still held: a key gives %s", fuzz_describe(pressed));
    }

private:
    usb_xhci controller;
    int keys_down = 0; // key presses taken since counting began
};

// A device the input chooses: one of the usual ones, perhaps with a byte of
// one of its descriptors changed, or one whose descriptors are the input's.
inline fake_usb_device usb_fuzz_device(usb_fuzz_input &in)
{
    uint8_t choice = in.byte();
    fake_usb_device d;
    switch (choice % 8) {
    case 0: d = fake_usb_keyboard(); break;
    case 1: d = fake_usb_mouse(); break;
    case 2: d = fake_usb_tablet(); break;
    case 3: d = fake_usb_receiver(); break;
    case 4: d = fake_usb_storage(); break;
    case 5: d = fake_usb_hub(1, 1 + in.byte() % 8); break;
    case 6: d = fake_usb_hub(3, 1 + in.byte() % 8, in.byte() & 1, in.byte() % 4); break;
    default: {
        d = fake_usb_keyboard();
        d.device_descriptor = in.bytes(in.byte() % 20);
        d.config_descriptor = in.bytes(in.byte());
        d.report_descriptors[0] = in.bytes(in.byte());
        d.report_descriptors[1] = in.bytes(in.byte() % 64);
        break;
    }
    }
    // A lie in one byte of one descriptor.
    if (choice & 0x08) {
        std::vector<uint8_t> *lied[] = {&d.device_descriptor, &d.config_descriptor,
                                        &d.report_descriptors[0], &d.hub_descriptor};
        std::vector<uint8_t> &v = *lied[in.byte() % 4];
        uint8_t at = in.byte();
        if (!v.empty())
            v[at % v.size()] = in.byte();
    }
    if (choice & 0x10)
        d.stall_request = in.byte() % 16;
    if (choice & 0x20)
        d.speed = 1 + in.byte() % 4;
    return d;
}
