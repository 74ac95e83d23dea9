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
constexpr uint32_t KRN_PAGING_REGION_SIZE = KRN_PAGING_PAGE_SIZE * KRN_PAGING_ENTRIES; // 4 MiB

// The largest framebuffer a PC hands over: 7680x4320 at 32 bits a pixel.
constexpr uint64_t KRN_PAGING_FRAMEBUFFER_MAX = uint64_t{7680} * 4320 * 4;
// Page tables for as many 4 MiB regions, enough for everything the kernel
// reaches at once on any PC: low memory with an image of up to 7 MiB; the
// boot information, its two strings and its memory map; the firmware's
// tables; the largest framebuffer wherever it starts; and the registers of
// eight controllers (four USB, two sound, two to spare).
constexpr uint32_t KRN_PAGING_IMAGE_REGIONS = 2;
constexpr uint32_t KRN_PAGING_LOADER_REGIONS = 4;
constexpr uint32_t KRN_PAGING_FIRMWARE_REGIONS = 4;
constexpr uint32_t KRN_PAGING_FRAMEBUFFER_REGIONS =
    static_cast<uint32_t>((KRN_PAGING_FRAMEBUFFER_MAX + KRN_PAGING_REGION_SIZE - 1) /
                          KRN_PAGING_REGION_SIZE) + 1;
constexpr uint32_t KRN_PAGING_DEVICE_REGIONS = 8;
constexpr uint32_t KRN_PAGING_TABLES = KRN_PAGING_IMAGE_REGIONS + KRN_PAGING_LOADER_REGIONS +
                                       KRN_PAGING_FIRMWARE_REGIONS +
                                       KRN_PAGING_FRAMEBUFFER_REGIONS + KRN_PAGING_DEVICE_REGIONS;

extern "C" {
// Loaded into CR3 by the entry code.
extern uint32_t krn_paging_directory[KRN_PAGING_ENTRIES];
}

// Before paging is on: maps low memory, the image (the stack included),
// the boot information with its strings and the loader's framebuffer, and
// unmaps the stack's guard page.
void krn_paging_build();
// Maps [start, start + length) one to one, in whole 4 MiB regions: for what
// the kernel finds to reach after start-up (a framebuffer it set up, a
// controller's registers, the firmware's tables). All or nothing: 0 once
// every byte is mapped, -1 (and nothing new mapped) if the range runs past
// 4 GiB or the tables left do not cover it.
int krn_paging_map_range(uint32_t start, uint64_t length);
