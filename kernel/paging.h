// Paging: one page directory whose tables map what the kernel reaches one
// to one (memory, the image, the boot information, the framebuffer and the
// devices' registers), with the page below the kernel stack left unmapped
// so that running off the stack's bottom faults.
#pragma once

#include <stdint.h>

constexpr uint32_t KRN_PAGING_PAGE_SIZE = 4096;
constexpr uint32_t KRN_PAGING_ENTRIES = 1024; // in a page directory or table
constexpr uint32_t KRN_PAGING_PRESENT = 0x01;
constexpr uint32_t KRN_PAGING_WRITABLE = 0x02;
// Page tables for as many 4 MiB regions: low memory and the image, the boot
// information and its strings, the framebuffer (a 3840x2160 display at 32
// bits a pixel takes nine).
constexpr uint32_t KRN_PAGING_TABLES = 16;

extern "C" {
// Loaded into CR3 by the entry code.
extern uint32_t krn_paging_directory[KRN_PAGING_ENTRIES];
}

// Before paging is on: maps low memory, the image (the stack included),
// the boot information with its strings and the loader's framebuffer, and
// unmaps the stack's guard page.
void krn_paging_build();
// Maps [start, start + length) one to one, in whole 4 MiB regions: for what
// the kernel finds to reach after start-up, such as a framebuffer it set up.
void krn_paging_map_range(uint32_t start, uint64_t length);
