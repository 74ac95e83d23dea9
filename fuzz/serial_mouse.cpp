// The serial mouse's bytes (the three-byte protocol of 7-bit bytes) through
// its decoder, checked against a model as the PS/2 mouse's are: the first
// byte of an input says how often the main loop takes the queue.
#include <stdint.h>

#include "fuzz/fuzz.h"
#include "fuzz/pointer_model.h"
#include "kernel/mouse.h"
#include "tests/host/fake_cpu.h"

namespace {

// Bit 6 marks a packet's first byte, wherever the packet before stood; it
// holds the buttons (5 left, 4 right) and the top two bits of dy (3-2) and
// dx (1-0); the next two bytes hold the low six bits of dx and of dy, dy
// growing downward. A byte that is not a first byte and finds no packet
// open is passed over.
struct serial_model {
    uint8_t packet[3];
    int have = 0;
    pointer_model pointer;

    std::vector<fuzz_event> take(uint8_t byte)
    {
        if (byte & 0x40)
            have = 0;
        else if (have == 0)
            return {};
        packet[have++] = byte;
        if (have < 3)
            return {};
        have = 0;
        int dx = int8_t((packet[0] & 0x03) << 6 | (packet[1] & 0x3F));
        int dy = int8_t((packet[0] & 0x0C) << 4 | (packet[2] & 0x3F));
        return pointer.step(dx, -dy, packet[0] & 0x20, packet[0] & 0x10);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    reset_machine();
    // Whatever packet the last input left open ends: two bytes close any.
    krn_mouse_handle_uart_data(0);
    krn_mouse_handle_uart_data(0);
    serial_model model;
    fuzz_pointer_bytes(data, size, krn_mouse_handle_uart_data, model);
    return 0;
}
