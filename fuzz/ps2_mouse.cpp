// The PS/2 mouse's bytes through its packet decoder. The first byte of an
// input says how often the main loop takes the queue (every byte, or every
// so many, so that the queue fills); the events must be the model's while
// the queue has room, and no press or release may be lost or reordered
// when it has none.
#include <stdint.h>

#include "fuzz/fuzz.h"
#include "fuzz/pointer_model.h"
#include "kernel/mouse.h"
#include "tests/host/fake_cpu.h"

namespace {

// Three-byte packets as a PS/2 mouse sends them: the first byte has bit 3
// set, buttons in bits 0 (left) and 1 (right), the 9th bits of dx and dy in
// 4 and 5, and overflow flags in 6 and 7, which make the packet worthless.
// A byte without bit 3 cannot start a packet and is passed over.
struct ps2_model {
    uint8_t packet[3];
    int have = 0;
    pointer_model pointer;

    std::vector<fuzz_event> take(uint8_t byte)
    {
        if (have == 0 && !(byte & 0x08))
            return {};
        packet[have++] = byte;
        if (have < 3)
            return {};
        have = 0;
        if (packet[0] & 0xC0)
            return {};
        int dx = packet[0] & 0x10 ? packet[1] - 256 : packet[1];
        int dy = packet[0] & 0x20 ? packet[2] - 256 : packet[2];
        return pointer.step(dx, dy, packet[0] & 0x01, packet[0] & 0x02);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    reset_machine();
    // Whatever packet the last input left open ends: two bytes close any.
    krn_mouse_skip_ps2_data(0);
    krn_mouse_skip_ps2_data(0);
    ps2_model model;
    fuzz_pointer_bytes(data, size, krn_mouse_handle_ps2_data, model);
    return 0;
}
