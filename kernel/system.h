// Memory figures for the About window, in bytes.
#pragma once

#include <stdint.h>

// 0 when the loader gave no memory information.
uint32_t krn_system_get_total_mem();
// The kernel image with its bss, stack and interrupt table.
uint32_t krn_system_get_used_mem();
// From the end of the image to the top of upper memory; 0 without memory
// information.
uint32_t krn_system_get_avail_mem();
