// The VMware mouse interface through a fake of its port call: a device as
// QEMU models it (a queue of up to 1024 words, four a report, an error
// state that only a new start clears) that the input drives and makes
// misbehave: it stops as v86 does when its queue overflows, claims words it
// does not hold, answers words that are not reports. Every report the
// driver reads must give the model's event, an honest device's queue must
// be read empty at each interrupt, and no start or interrupt may cost more
// than a bounded number of port calls, whatever the device claims.
#include <stdint.h>

#include <deque>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz.h"
#include "fuzz/pointer_model.h"
#include "kernel/display/display.h"
#include "kernel/input/vmmouse.h"
#include "kernel/mouse.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint32_t MAGIC = 0x564D5868;
constexpr uint16_t PORT = 0x5658;
constexpr uint32_t GET_VERSION = 10, DATA = 39, STATUS = 40, COMMAND = 41;
constexpr uint32_t ENABLE = 0x45414552, DISABLE = 0xF5, ABSOLUTE = 0x53424152, RELATIVE = 0x4C455252;
constexpr uint32_t ID = 0x3442554A;
constexpr uint32_t ERROR = 0xFFFF0000;
constexpr size_t QUEUE_WORDS = 1024;
constexpr uint32_t LEFT = 0x20, RIGHT = 0x10, MIDDLE = 0x08, RELATIVE_REPORT = 0x10000;

// The port calls a start may take (a full queue read through for the id,
// with its polls and commands) and an interrupt (a queue's reports, one
// start).
constexpr unsigned START_CALLS_MAX = 1100;
constexpr unsigned INTERRUPT_CALLS_MAX = 2 * 260 + START_CALLS_MAX + 4;

struct device {
    bool present = true, refuses_id = false;
    bool enabled = false, absolute = false, stopped = false;
    std::deque<uint32_t> queue;
    // Lies, set by the input: how many more status answers claim `claimed`
    // words, and the words a data answer then gives.
    unsigned lies_left = 0;
    uint32_t claimed = 0, junk = 0;
    bool honest = true; // no lie, no stop, no stray word so far
    unsigned calls = 0;
    std::vector<cpu_port_registers> reports_read; // every four-word answer

    void call(cpu_port_registers &r)
    {
        calls++;
        if (!present || r.eax != MAGIC || (r.edx & 0xFFFF) != PORT) {
            r.eax = 0xFFFFFFFF;
            return;
        }
        switch (r.ecx & 0xFFFF) {
        case GET_VERSION:
            r.eax = 6, r.ebx = MAGIC;
            return;
        case STATUS:
            if (lies_left) {
                lies_left--;
                r.eax = claimed;
            } else {
                r.eax = stopped ? ERROR : static_cast<uint32_t>(queue.size());
            }
            return;
        case DATA: {
            uint32_t words[4] = {junk, junk, junk, junk};
            uint32_t wanted = r.ebx;
            if (wanted == 0 || wanted > 4 || wanted > queue.size()) {
                if (!lies_left && !claimed) {
                    stopped = true; // asked for more than it holds
                    queue.clear();
                }
            } else {
                for (uint32_t i = 0; i < wanted; i++) {
                    words[i] = queue.front();
                    queue.pop_front();
                }
            }
            r.eax = words[0], r.ebx = words[1], r.ecx = words[2], r.edx = words[3];
            if (wanted == 4)
                reports_read.push_back(r);
            return;
        }
        case COMMAND:
            if (r.ebx == ENABLE && !refuses_id) {
                enabled = true, stopped = false;
                queue.push_back(ID);
            } else if (r.ebx == DISABLE) {
                enabled = absolute = false;
                queue.clear();
            } else if (r.ebx == ABSOLUTE || r.ebx == RELATIVE) {
                absolute = r.ebx == ABSOLUTE;
            }
            r.eax = 0;
            return;
        }
        r.eax = 0xFFFFFFFF;
    }

    // QEMU drops a report that finds no room; v86 stops.
    void report(uint32_t buttons, uint32_t x, uint32_t y, bool stop_on_overflow)
    {
        if (!enabled || stopped)
            return;
        if (queue.size() + 4 > QUEUE_WORDS) {
            if (stop_on_overflow) {
                stopped = true, honest = false;
                queue.clear();
            }
            return;
        }
        queue.insert(queue.end(), {buttons, x, y, 0});
    }
};

device vmware;

// Displays the desktop stands on, as the display's choice places it.
void use_display(FuzzedDataProvider &in)
{
    krn_display = {};
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return; // none: across the desktop
    case 1:
        krn_display.width = 800, krn_display.height = 600;
        break;
    default:
        krn_display.width = in.ConsumeIntegralInRange<uint32_t>(800, 8192);
        krn_display.height = in.ConsumeIntegralInRange<uint32_t>(600, 8192);
        break;
    }
    uint32_t across = krn_display.width / 800, down = krn_display.height / 600;
    krn_display.scale = across < down ? across : down;
    krn_display.origin_x = (krn_display.width - 800 * krn_display.scale) / 2;
    krn_display.origin_y = (krn_display.height - 600 * krn_display.scale) / 2;
}

// A position as QEMU's window encodes a host pixel, or any word at all.
uint32_t position(FuzzedDataProvider &in, uint32_t pixels)
{
    if (in.ConsumeBool())
        return in.ConsumeIntegral<uint32_t>();
    uint32_t n = pixels ? pixels : 800;
    uint32_t p = in.ConsumeIntegralInRange<uint32_t>(0, n - 1);
    return 2 * static_cast<uint32_t>(uint64_t{p} * 32767 / n);
}

uint32_t buttons(FuzzedDataProvider &in)
{
    uint8_t b = in.ConsumeIntegral<uint8_t>();
    return (b & 1 ? LEFT : 0) | (b & 2 ? RIGHT : 0) | (b & 4 ? MIDDLE : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    FuzzedDataProvider in(data, size);
    reset_machine();
    vmware = device();
    machine.on_inl_registers = [](cpu_port_registers &r) { vmware.call(r); };
    pointer_start_fresh();
    use_display(in);
    uint8_t start = in.ConsumeIntegral<uint8_t>();
    vmware.present = !(start & 1);
    vmware.refuses_id = start & 2;
    if (start & 4) {
        vmware.lies_left = in.ConsumeIntegralInRange<unsigned>(1, 32);
        vmware.claimed = in.ConsumeIntegral<uint32_t>();
        vmware.junk = in.ConsumeIntegral<uint32_t>();
        vmware.honest = false;
    }

    bool serving = krn_vmmouse_init();
    FUZZ_CHECK(vmware.calls <= START_CALLS_MAX, "the start took %u port calls", vmware.calls);
    FUZZ_CHECK(serving == (vmware.present && !vmware.refuses_id) || !vmware.honest,
               "an honest device %s", serving ? "taken without its id" : "not taken");

    pointer_model model;
    event_check check;
    bool every_interrupt = in.ConsumeBool(); // the main loop takes the queue after each
    for (size_t step = 0; in.remaining_bytes(); step++) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
        case 1:
        case 2: {
            uint32_t b = buttons(in);
            uint32_t x = position(in, krn_display.width);
            vmware.report(b, x, position(in, krn_display.height), in.ConsumeBool());
            break;
        }
        case 3: // steps, while the host's mouse is captured
            vmware.report(buttons(in) | RELATIVE_REPORT, in.ConsumeIntegral<uint32_t>(),
                          in.ConsumeIntegral<uint32_t>(), false);
            break;
        case 4:
        case 5: {
            if (!serving)
                break;
            vmware.calls = 0;
            vmware.reports_read.clear();
            serving = krn_vmmouse_handle_intr();
            FUZZ_CHECK(vmware.calls <= INTERRUPT_CALLS_MAX, "step %zu: an interrupt took %u port calls",
                       step, vmware.calls);
            for (const cpu_port_registers &r : vmware.reports_read) {
                bool left = r.eax & LEFT, right = r.eax & RIGHT;
                if (r.eax & RELATIVE_REPORT)
                    check.expect(model.step(int32_t(r.ebx), int32_t(r.ecx), left, right));
                else
                    check.expect(model.absolute(r.ebx < 65535 ? r.ebx : 65535,
                                                r.ecx < 65535 ? r.ecx : 65535, left, right));
            }
            // A position is a pixel: never one beyond the last, as a step can be.
            if (!vmware.reports_read.empty() && !(vmware.reports_read.back().eax & RELATIVE_REPORT))
                FUZZ_CHECK(mouse_state.x < 800 && mouse_state.y < 600,
                           "step %zu: an absolute position beyond the last pixel, %d,%d", step,
                           mouse_state.x, mouse_state.y);
            if (vmware.honest)
                FUZZ_CHECK(serving && vmware.queue.size() < 4,
                           "step %zu: an honest device %s", step,
                           serving ? "left with reports unread" : "given up");
            if (every_interrupt)
                check.take("interrupt", step);
            break;
        }
        case 6: // overflowed, as v86 stops then
            vmware.stopped = true, vmware.honest = false;
            vmware.queue.clear();
            break;
        case 7:
            vmware.lies_left = in.ConsumeIntegralInRange<unsigned>(1, 600);
            vmware.claimed = in.ConsumeIntegral<uint32_t>();
            vmware.junk = in.ConsumeIntegral<uint32_t>();
            vmware.honest = false;
            break;
        case 8: // a stray word: the reports after it are out of step
            if (vmware.enabled && vmware.queue.size() < QUEUE_WORDS) {
                vmware.queue.push_back(in.ConsumeIntegral<uint32_t>());
                vmware.honest = false;
            }
            break;
        case 9:
            krn_input_queue_tick(0);
            check.take("the main loop's turn", step);
            break;
        }
        FUZZ_CHECK(mouse_state.x == model.x && mouse_state.y == model.y &&
                       mouse_state.left == model.left && mouse_state.right == model.right,
                   "step %zu: the pointer at %d,%d, the model's at %d,%d", step, mouse_state.x,
                   mouse_state.y, model.x, model.y);
    }
    check.finish("the end");
    machine.on_inl_registers = nullptr;
    return 0;
}
