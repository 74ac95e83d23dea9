// Where a driver reaches a function's memory BAR: where the firmware put it
// when that lies below 4 GiB; otherwise (a 64-bit BAR above 4 GiB, or one
// never given an address) at a place below 4 GiB that nothing else claims.
#pragma once

#include <stdint.h>

#include "kernel/pci/pci.h"

// The address of the memory BAR at `offset` (the lower register of a 64-bit
// one), its whole size mapped and the function's memory decoding on. 0
// where it cannot be reached, with the reason for the caller's log line in
// `*problem`: the BAR then stays as it was.
uint32_t krn_pci_placement_map_bar(krn_pci_function f, uint8_t offset, const char **problem);
