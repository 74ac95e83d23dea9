// Which input devices serve. The PS/2 keyboard and mouse start in the
// start-up log's place for them, and the VMware pointer right after them,
// where it answers; the USB ones (on every xHCI controller) after the boot
// information, side by side with them. All of them feed the same keyboard
// and pointer logic, and queue their events through input_queue.
#include "kernel/input/input.h"

#include "kernel/debug.h"
#include "kernel/input/input_queue.h"
#include "kernel/input/usb/usb_keyboard.h"
#include "kernel/input/usb/usb_host.h"
#include "kernel/input/vmmouse.h"
#include "kernel/keyboard.h"
#include "kernel/mouse.h"
#include "kernel/ps2.h"
#include "kernel/timer.h"
#include "lib/printf.h"
#include "lib/string.h"

namespace {

constexpr size_t LINE = 256;

// Appends what snprintf would write, cut short at the line's end.
template <typename... Args> void append(char *line, size_t &used, const char *format, Args... args)
{
    if (used + 1 >= LINE)
        return;
    int n = snprintf(line + used, LINE - used, format, args...);
    if (n > 0)
        used = used + static_cast<size_t>(n) < LINE ? used + static_cast<size_t>(n) : LINE - 1;
}

// "keyboard", "2 keyboards", appended with a comma where needed.
void add_kind(char *line, size_t &used, unsigned count, const char *one, const char *many)
{
    const char *comma = used ? ", " : "";
    if (count == 1)
        append(line, used, "%s%s", comma, one);
    else if (count > 1)
        append(line, used, "%s%u %s", comma, count, many);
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

// One thing that went wrong or is not served, as the start-up line says
// it: where (the controller, where there are several or it is no xHCI one,
// then the port), and why.
void add_note(char *line, size_t &used, const usb_host_note &note, bool name_controller)
{
    append(line, used, "%s", used ? "; " : "");
    size_t start = used;
    if (name_controller)
        append(line, used, "%s %02x:%02x.%x", note.controller, note.pci.bus, note.pci.device,
               note.pci.function);
    if (note.place[0])
        append(line, used, "%sport %s", used > start ? " " : "", note.place);
    append(line, used, "%s%s", used > start ? ": " : "", note.why);
}

} // namespace

void krn_input_init_ps2()
{
    krn_timer_tick_cb = krn_input_queue_tick;
    krn_keyboard_init();
    krn_ps2_init();
    krn_ps2_mouse_cb = krn_vmmouse_init() ? vmware_or_ps2 : krn_mouse_handle_ps2_data;
}

// The controllers' start-up already needs the tick's poll: it waits for
// the devices present to be set up.
void krn_input_init_usb()
{
    krn_timer_tick_cb = krn_input_tick_usb;
    usb_host_summary usb;
    usb_host_init(&usb);
    if (!usb.running)
        krn_timer_tick_cb = krn_input_queue_tick;
    if (!usb.xhci && !usb.note_count)
        return;
    char kinds[LINE] = "";
    size_t used = 0;
    add_kind(kinds, used, usb.keyboards, "keyboard", "keyboards");
    add_kind(kinds, used, usb.mice, "mouse", "mice");
    add_kind(kinds, used, usb.tablets, "tablet", "tablets");
    char notes[LINE] = "";
    size_t noted = 0;
    for (int i = 0; i < usb.note_count; i++) {
        const usb_host_note &note = usb.notes[i];
        add_note(notes, noted, note, usb.xhci > 1 || strcmp(note.controller, "xHCI") != 0);
    }
    const char *found = used ? kinds : "none";
    if (noted)
        krn_debug_printf("USB input: %s (%s)\n", found, notes);
    else
        krn_debug_printf("USB input: %s\n", found);
}

// USB devices have no interrupt of their own here: the tick polls them,
// after a press or release the full queue refused, which is older.
void krn_input_tick_usb(uint32_t msecs)
{
    krn_input_queue_tick(msecs);
    usb_host_poll(msecs);
    usb_keyboard_tick(msecs);
}
