// Which input devices serve. The PS/2 keyboard and mouse start in the
// start-up log's place for them, and the VMware pointer right after them,
// where it answers; the USB ones (on an xHCI controller) after the boot
// information, side by side with them. All of them feed the same keyboard
// and pointer logic, and queue their events through input_queue.
#include "kernel/input/input.h"

#include "kernel/debug.h"
#include "kernel/input/input_queue.h"
#include "kernel/input/usb/usb_keyboard.h"
#include "kernel/input/usb/xhci.h"
#include "kernel/input/vmmouse.h"
#include "kernel/keyboard.h"
#include "kernel/mouse.h"
#include "kernel/ps2.h"
#include "kernel/timer.h"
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

// While the VMware interface serves, its reports come with the PS/2 mouse's
// interrupts, and the byte only keeps the PS/2 packets in step; once it has
// failed for good, the PS/2 mouse serves again.
void vmware_or_ps2(uint8_t byte)
{
    if (krn_vmmouse_handle_intr())
        krn_mouse_skip_ps2_data(byte);
    else
        krn_mouse_handle_ps2_data(byte);
}

} // namespace

void krn_input_init_ps2()
{
    krn_timer_tick_cb = krn_input_queue_tick;
    krn_keyboard_init();
    krn_ps2_init();
    krn_ps2_mouse_cb = krn_vmmouse_init() ? vmware_or_ps2 : krn_mouse_handle_ps2_data;
}

// The controller's start-up already needs the tick's poll: it waits for
// the devices present to be set up.
void krn_input_init_usb()
{
    krn_timer_tick_cb = krn_input_tick_usb;
    usb_xhci_summary usb;
    usb_xhci_init(&usb);
    if (!usb.running)
        krn_timer_tick_cb = krn_input_queue_tick;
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

// USB devices have no interrupt of their own here: the tick polls them,
// after a press or release the full queue refused, which is older.
void krn_input_tick_usb(uint32_t msecs)
{
    krn_input_queue_tick(msecs);
    usb_xhci_poll(msecs);
    usb_keyboard_tick(msecs);
}
