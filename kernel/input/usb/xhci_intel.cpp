// The port switching of Intel's chipsets from Panther Point (7 series) to
// Wildcat Point (9 series). Four registers of the xHCI function's
// configuration space do it: USB3PRM and USB2PRM say which ports may be
// switched (the board's firmware may keep some), USB3_PSSEN switches the
// SuperSpeed lines and XUSB2PR the USB 2 ports. The firmware's own USB
// keyboard emulation runs on the EHCI side of those ports and stops; ours
// serves them instead.
#include "kernel/input/usb/xhci_intel.h"

#include <stddef.h>
#include <stdint.h>

namespace {

constexpr uint16_t VENDOR_INTEL = 0x8086;
constexpr uint8_t PCI_ID = 0x00; // vendor in bits 0-15, device above
constexpr uint32_t PCI_DEVICE_SHIFT = 16, PCI_VENDOR = 0xFFFF;

constexpr uint8_t XUSB2PR = 0xD0;     // USB 2 ports routed to xHCI
constexpr uint8_t USB2PRM = 0xD4;     // which of them may be
constexpr uint8_t USB3_PSSEN = 0xD8;  // SuperSpeed lines switched on
constexpr uint8_t USB3PRM = 0xDC;     // which of them may be

// The xHCI functions of those chipsets.
constexpr uint16_t SWITCHING_XHCI[] = {
    0x1E31, // 7 series (Panther Point), desktop and mobile
    0x8C31, // 8 series (Lynx Point), desktop and mobile
    0x9C31, // 8 series mobile (Lynx Point-LP)
    0x8CB1, // 9 series (Wildcat Point)
    0x9CB1, // 9 series mobile (Wildcat Point-LP)
};

bool switches(uint32_t id)
{
    if ((id & PCI_VENDOR) != VENDOR_INTEL)
        return false;
    for (uint16_t device : SWITCHING_XHCI)
        if (id >> PCI_DEVICE_SHIFT == device)
            return true;
    return false;
}

} // namespace

// SuperSpeed first, then the USB 2 ports: a USB 3 device then comes up on
// its SuperSpeed lines rather than as a USB 2 one.
bool usb_xhci_intel_switch_ports(krn_pci_function f)
{
    if (!switches(krn_pci_read(f, PCI_ID)))
        return false;
    krn_pci_write(f, USB3_PSSEN, krn_pci_read(f, USB3PRM));
    krn_pci_write(f, XUSB2PR, krn_pci_read(f, USB2PRM));
    return true;
}
