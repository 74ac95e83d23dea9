// Which input devices serve. The PS/2 keyboard and mouse start with the
// other drivers, in the order of the start-up log; the USB ones (on an xHCI
// controller) come after it, side by side with them. All of them feed the
// same keyboard and pointer logic.
#include "kernel/input/input.h"

#include "kernel/debug.h"
#include "kernel/input/usb/usb_hid.h"
#include "kernel/input/usb/xhci.h"
#include "lib/printf.h"

namespace {

constexpr size_t LINE = 128;

// "keyboard", "2 keyboards", appended with a comma where needed.
void add_kind(char *line, size_t &used, unsigned count, const char *one, const char *many)
{
    if (count == 0 || used >= LINE)
        return;
    const char *comma = used ? ", " : "";
    int n = count == 1 ? snprintf(line + used, LINE - used, "%s%s", comma, one)
                       : snprintf(line + used, LINE - used, "%s%u %s", comma, count, many);
    if (n > 0)
        used += static_cast<size_t>(n);
}

} // namespace

void krn_input_init()
{
    krn_xhci_summary usb;
    krn_xhci_init(&usb);
    if (!usb.found)
        return;
    char kinds[LINE] = "";
    size_t used = 0;
    add_kind(kinds, used, usb.keyboards, "keyboard", "keyboards");
    add_kind(kinds, used, usb.mice, "mouse", "mice");
    add_kind(kinds, used, usb.tablets, "tablet", "tablets");
    const char *found = used ? kinds : "none";
    if (!usb.problem)
        krn_debug_printf("USB input: %s\n", found);
    else if (usb.problem_port)
        krn_debug_printf("USB input: %s (port %u: %s)\n", found, usb.problem_port, usb.problem);
    else
        krn_debug_printf("USB input: %s (%s)\n", found, usb.problem);
}

void krn_input_on_tick(uint32_t msecs)
{
    krn_xhci_poll(msecs);
    usb_hid_on_tick(msecs);
}
