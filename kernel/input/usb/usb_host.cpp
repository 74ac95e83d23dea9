// Which USB host controllers serve. Every xHCI function on the PCI bus, in
// the bus's order, is started on its own record (a desktop has two or more,
// a laptop may list its Type-C controller first); one that fails is named
// and the others go on. Only where there is no xHCI controller at all are
// the older kinds looked for, and only named: a PC that old runs its USB
// keyboard through the firmware's emulation of a PS/2 one, which touching
// the controller would stop.
#include "kernel/input/usb/usb_host.h"

#include "kernel/input/usb/usb_device.h"
#include "kernel/input/usb/xhci.h"
#include "kernel/timer.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

// Class, subclass and programming interface of each kind of controller.
constexpr uint32_t PCI_CLASS_XHCI = 0x0C0330;
struct older_kind {
    uint32_t class_code;
    const char *name;
};
constexpr older_kind OLDER_KINDS[] = {
    {0x0C0320, "EHCI"},
    {0x0C0300, "UHCI"},
    {0x0C0310, "OHCI"},
};

constexpr uint32_t SETTLE_TIMEOUT = 3000; // for the devices present at start-up to be set up

} // namespace

// The controllers started, in the bus's order (named for the benchmark,
// which plays one of them).
namespace usb_host {
usb_xhci controllers[USB_HOST_CONTROLLERS];
int controller_count;
} // namespace usb_host

using usb_host::controller_count;
using usb_host::controllers;

namespace {

const char *start_problems[USB_HOST_CONTROLLERS]; // why a controller did not start

void add_note(usb_host_summary *s, const char *controller, krn_pci_function pci,
              const usb_device_place *place, const char *why)
{
    if (s->note_count == USB_HOST_NOTES)
        return;
    usb_host_note &n = s->notes[s->note_count++];
    n = {controller, pci, "", why};
    if (place)
        usb_device_place_text(*place, n.place, sizeof n.place);
}

bool all_settled()
{
    for (int i = 0; i < controller_count; i++)
        if (controllers[i].running && !usb_xhci_settled(&controllers[i]))
            return false;
    return true;
}

// Halting between ticks, whose poll does the work.
void wait_until_settled()
{
    uint32_t start = krn_timer_get_msecs();
    while (!all_settled() && krn_timer_get_msecs() - start < SETTLE_TIMEOUT)
        cpu_hlt();
}

void start_controllers(usb_host_summary *summary)
{
    krn_pci_function f;
    for (int index = 0; krn_pci_find_class(PCI_CLASS_XHCI, index, &f) == 0; index++) {
        summary->xhci++;
        if (controller_count == USB_HOST_CONTROLLERS) {
            add_note(summary, "xHCI", f, nullptr, "not served: too many controllers");
            continue;
        }
        int i = controller_count++;
        start_problems[i] = usb_xhci_start(&controllers[i], f);
    }
    for (int i = 0; i < controller_count; i++)
        if (!start_problems[i])
            usb_xhci_take_up_ports(&controllers[i]);
}

void name_older_controllers(usb_host_summary *summary)
{
    krn_pci_function f;
    for (const older_kind &kind : OLDER_KINDS)
        for (int index = 0; krn_pci_find_class(kind.class_code, index, &f) == 0; index++)
            add_note(summary, kind.name, f, nullptr, "not served");
}

} // namespace

void usb_host_init(usb_host_summary *summary)
{
    *summary = {};
    {
        cpu_interrupts_masked masked;
        for (int i = 0; i < controller_count; i++)
            usb_xhci_forget(&controllers[i]);
        controller_count = 0;
    }
    start_controllers(summary);
    wait_until_settled();

    cpu_interrupts_masked masked;
    for (int i = 0; i < controller_count; i++) {
        usb_xhci &x = controllers[i];
        if (start_problems[i]) {
            add_note(summary, "xHCI", x.pci, nullptr, start_problems[i]);
            continue;
        }
        summary->running++;
        summary->keyboards += static_cast<uint8_t>(usb_device_count(&x.devices, USB_HID_KEYBOARD));
        summary->mice += static_cast<uint8_t>(usb_device_count(&x.devices, USB_HID_MOUSE));
        summary->tablets += static_cast<uint8_t>(usb_device_count(&x.devices, USB_HID_TABLET));
        if (x.problem)
            add_note(summary, "xHCI", x.pci, x.problem_placed ? &x.problem_place : nullptr,
                     x.problem);
    }
    if (summary->xhci == 0)
        name_older_controllers(summary);
}

bool usb_host_poll(uint32_t msecs)
{
    bool any = false;
    for (int i = 0; i < controller_count; i++)
        if (controllers[i].running) {
            usb_xhci_poll(&controllers[i], msecs);
            any = true;
        }
    if (any)
        usb_device_check_deadlines(msecs);
    return any;
}
