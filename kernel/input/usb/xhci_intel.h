// Intel's 7-, 8- and 9-series chipsets (2012-2016 boards, and their mobile
// parts) share their USB 2 ports, and the SuperSpeed lines of their USB 3
// ports, between the EHCI and the xHCI controller; the firmware leaves them
// with EHCI until the system asks for them.
#pragma once

#include "kernel/pci/pci.h"

// On such a chipset's xHCI function (known by its device ID), switches every
// port the chipset allows to xHCI; on any other function does nothing. True
// when it switched.
bool usb_xhci_intel_switch_ports(krn_pci_function f);
