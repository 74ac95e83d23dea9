// The PS/2 keyboard's bytes (scan code set 1, as the controller translates
// them) through its interrupt handler. After each byte the events queued
// must be those of a model of the decoder, the byte must be acknowledged on
// port B with the speaker bits kept, and the machine reset exactly on
// Ctrl+Alt+Delete.
#include <stdint.h>

#include <vector>

#include "fuzz/fuzz.h"
#include "kernel/event.h"
#include "kernel/keyboard.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint16_t PS2_DATA = 0x60;
constexpr uint16_t PORT_B = 0x61;
constexpr uint16_t PS2_STATUS = 0x64;
constexpr uint16_t RESET_CONTROL = 0xCF9;
constexpr uint8_t STATUS_OUTPUT_FULL = 0x01; // and the input buffer empty: commands go at once
constexpr uint8_t PORT_B_ACK = 0x80;

// Set 1 as a keyboard sends it, written from the protocol: E0 marks the
// next code as a grey key, E1 starts Pause, whose next two bytes are not
// keys; bit 7 is a release. The keyboard's own shifts around grey keys (E0
// 2A, E0 36) are not keys. A modifier's repeats tell nothing.
struct keyboard_model {
    bool shift[2], ctrl, alt, prefixed;
    int pause_bytes;
    bool reset_asked;

    std::vector<fuzz_event> take(uint8_t byte)
    {
        reset_asked = false;
        if (pause_bytes > 0) {
            pause_bytes--;
            return {};
        }
        if (byte == 0xE1) {
            pause_bytes = 2;
            prefixed = false;
            return {};
        }
        if (byte == 0xE0) {
            prefixed = true;
            return {};
        }
        bool extended = prefixed;
        prefixed = false;
        uint8_t code = byte & 0x7F;
        bool down = !(byte & 0x80);
        if (extended && (code == 0x2A || code == 0x36))
            return {};
        bool *flag = code == 0x2A ? &shift[0] : code == 0x36 ? &shift[1]
                   : code == 0x1D ? &ctrl : code == 0x38 ? &alt : nullptr;
        if (flag) {
            if (*flag == down)
                return {};
            *flag = down;
        }
        reset_asked = code == 0x53 && down && ctrl && alt;
        uint32_t mods = (extended ? 0x01 : 0) | (shift[0] || shift[1] ? 0x02 : 0) |
                        (ctrl ? 0x04 : 0) | (alt ? 0x08 : 0);
        return {{down ? KRN_EVENT_KEY_DOWN : KRN_EVENT_KEY_UP, mods << 8 | code}};
    }
};

uint8_t port_b;

void send(uint8_t byte)
{
    machine.writes.clear();
    machine.scripted_reads[PS2_DATA].push_back(byte);
    krn_keyboard_handle_intr(nullptr);
}

// Whatever the last input left half done (a prefix, Pause's bytes, held
// modifiers) ends here: three bytes that no Pause swallows all of, the
// first of which ends a prefix, then every modifier's release.
void start_fresh()
{
    reset_machine();
    machine.on_read = [](uint16_t port) -> uint8_t {
        return port == PORT_B ? port_b : port == PS2_STATUS ? STATUS_OUTPUT_FULL : 0;
    };
    for (uint8_t byte : {0x9C, 0x9C, 0x9C, 0xAA, 0xB6, 0x9D, 0xB8})
        send(byte);
    fuzz_take_events();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    start_fresh();
    keyboard_model model = {};
    // Each byte comes with the speaker bits port B shows, from the input too.
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint8_t byte = data[i];
        port_b = data[i + 1] & 0x0F;
        send(byte);
        std::vector<fuzz_event> expected = model.take(byte);
        std::vector<fuzz_event> queued = fuzz_take_events();
        FUZZ_CHECK(queued == expected, "byte %zu (%02x): queued %s, expected %s", i / 2, byte,
                   fuzz_describe(queued), fuzz_describe(expected));

        std::vector<port_write> ack = machine.writes_to(PORT_B);
        std::vector<port_write> pulse = {{PORT_B, uint8_t(port_b | PORT_B_ACK)}, {PORT_B, port_b}};
        FUZZ_CHECK(ack == pulse, "byte %zu (%02x): port B not pulsed with its speaker bits kept",
                   i / 2, byte);
        bool reset = !machine.writes_to(RESET_CONTROL).empty();
        FUZZ_CHECK(reset == model.reset_asked, "byte %zu (%02x): reset %s", i / 2, byte,
                   reset ? "without Ctrl+Alt+Delete" : "missing after Ctrl+Alt+Delete");
    }
    return 0;
}
