// The USB driver as a whole against the fake xHCI controller, driven by the
// input: devices of every kind (and devices whose descriptors are the
// input's, or lie in a byte) plugged in and pulled out on root ports and
// behind hubs, reports of any length, transfers that fail with any
// completion, ticks between. Whatever happens, the controller must see
// nothing a real one would fault, no input may take longer than the bound,
// and once everything is pulled out no button or key is held and nothing
// repeats.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/usb_fuzz.h"

namespace {

// The completions a controller may end a transfer with.
constexpr uint8_t COMPLETIONS[] = {1, 2, 3, 4, 5, 6, 13, 18, 21, 23, 26, 27, 28, 36};
constexpr int MAX_STEPS = 64;
constexpr size_t MAX_DEPTH = 13; // "1.2.3.4.5.6.7": beyond what USB allows

void forget(std::vector<std::string> &plugged, const std::string &where)
{
    std::erase_if(plugged, [&](const std::string &p) {
        return p == where || p.compare(0, where.size() + 1, where + ".") == 0;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    usb_fuzz_machine &m = usb_fuzz_machine::fresh();
    usb_fuzz_input in{data, size};
    std::vector<std::string> plugged;
    for (int step = 0; step < MAX_STEPS && in.more(); step++) {
        uint8_t op = in.byte();
        std::string where =
            plugged.empty() ? std::string("1") : plugged[in.byte() % plugged.size()];
        switch (op % 6) {
        case 0: {
            if (plugged.empty() || op & 0x80)
                where = std::to_string(1 + in.byte() % fake_xhci::PORTS);
            else
                where += "." + std::to_string(1 + in.byte() % 8);
            if (where.size() > MAX_DEPTH)
                break;
            forget(plugged, where);
            m.xhci.plug(where, usb_fuzz_device(in));
            plugged.push_back(where);
            break;
        }
        case 1:
            if (!plugged.empty()) {
                m.xhci.unplug(where);
                forget(plugged, where);
            }
            break;
        case 2:
            if (!plugged.empty())
                m.xhci.send_report(where, in.bytes(in.byte() % 65), 1 + (op >> 7));
            break;
        case 3:
            if (!plugged.empty())
                m.xhci.fail_transfer(where, COMPLETIONS[in.byte() % sizeof COMPLETIONS],
                                     1 + (op >> 7));
            break;
        default: m.ticks(1 + in.byte() % 16); break;
        }
    }
    m.check_all_let_go(plugged);
    return 0;
}
