// The firmware's ACPI tables, found through their root pointer: in the
// BIOS's areas on a PC with a BIOS, in the ranges the memory map gives to
// the firmware's tables under UEFI.
#pragma once

#include <stdint.h>

// The table whose signature is the four characters of `signature` ("MCFG"),
// mapped, its length bounded and its checksum checked; its length goes to
// `length`. Null where the firmware has none, or none that holds together.
const uint8_t *krn_acpi_find_table(const char *signature, uint32_t *length);
