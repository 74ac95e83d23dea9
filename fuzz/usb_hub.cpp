// Hub status as a hub says it, from the input: a hub (its descriptor perhaps
// lying in a byte) with devices behind its ports, answering Get Status with
// the input's bytes (any length, any status and change bits) and reporting
// the input's bitmaps on its status-change endpoint, with ticks between.
// The driver must neither fault the controller (two devices at address 0,
// a device taken up where no port was reset) nor leave anything held once
// the hub is pulled out.
#include <string>
#include <vector>

#include "fuzz/usb_fuzz.h"

namespace {

constexpr int MAX_STEPS = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    usb_fuzz_machine &m = usb_fuzz_machine::fresh();
    usb_fuzz_input in{data, size};
    uint8_t kind = in.byte();
    int ports = 1 + in.byte() % 15;
    fake_usb_device hub = fake_usb_hub(kind & 1 ? 3 : 1, ports, kind & 2, kind >> 2 & 3);
    if (kind & 0x10)
        hub.hub_descriptor[in.byte() % hub.hub_descriptor.size()] = in.byte();
    m.xhci.plug(1, hub);
    for (int step = 0; step < MAX_STEPS && in.more(); step++) {
        uint8_t op = in.byte();
        std::string port = "1." + std::to_string(1 + in.byte() % 15);
        switch (op % 5) {
        case 0: m.xhci.plug(port, usb_fuzz_device(in)); break;
        case 1: m.xhci.unplug(port); break;
        case 2:
            if (m.xhci.slot_in_use(1))
                m.xhci.device(1).status_answers.push_back(in.bytes(in.byte() % 6));
            break;
        case 3: m.xhci.send_report(1, in.bytes(1 + in.byte() % 3)); break;
        default: m.ticks(1 + in.byte() % 16); break;
        }
    }
    m.check_all_let_go({"1"});
    return 0;
}
