// The boot loader's information record, as a Multiboot (version 1) loader
// leaves it, the flag bits that say which of its fields are valid, and a
// reader of its memory map.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct krn_mboot_info {
    uint32_t flags;
    uint32_t mem_lower; // KiB below 1 MiB
    uint32_t mem_upper; // KiB above 1 MiB
    uint32_t boot_device;
    uint32_t cmdline; // address of a NUL-terminated string
    uint32_t mods_count;
    uint32_t mods_addr;
    uint32_t syms[4];
    uint32_t mmap_length;
    uint32_t mmap_addr;
    uint32_t drives_length;
    uint32_t drives_addr;
    uint32_t config_table;
    uint32_t boot_loader_name; // address of a NUL-terminated string
    uint32_t apm_table;
    uint32_t vbe_control_info;
    uint32_t vbe_mode_info;
    uint16_t vbe_mode;
    uint16_t vbe_interface_seg;
    uint16_t vbe_interface_off;
    uint16_t vbe_interface_len;
    uint64_t framebuffer_addr;
    uint32_t framebuffer_pitch; // bytes per line
    uint32_t framebuffer_width;
    uint32_t framebuffer_height;
    uint8_t framebuffer_bpp;
    uint8_t framebuffer_type;
    // GRUB aligns the colour information that follows to four bytes.
    uint16_t color_info_padding;
    // Direct colour: where each channel lies in a pixel, and its bits.
    uint8_t framebuffer_red_position, framebuffer_red_size;
    uint8_t framebuffer_green_position, framebuffer_green_size;
    uint8_t framebuffer_blue_position, framebuffer_blue_size;
} __attribute__((packed));

static_assert(offsetof(krn_mboot_info, mem_upper) == 8);
static_assert(offsetof(krn_mboot_info, cmdline) == 16);
static_assert(offsetof(krn_mboot_info, mmap_length) == 44);
static_assert(offsetof(krn_mboot_info, mmap_addr) == 48);
static_assert(offsetof(krn_mboot_info, boot_loader_name) == 64);
static_assert(offsetof(krn_mboot_info, framebuffer_addr) == 88);
static_assert(offsetof(krn_mboot_info, framebuffer_pitch) == 96);
static_assert(offsetof(krn_mboot_info, framebuffer_width) == 100);
static_assert(offsetof(krn_mboot_info, framebuffer_height) == 104);
static_assert(offsetof(krn_mboot_info, framebuffer_bpp) == 108);
static_assert(offsetof(krn_mboot_info, framebuffer_type) == 109);
static_assert(offsetof(krn_mboot_info, framebuffer_red_position) == 112);
static_assert(offsetof(krn_mboot_info, framebuffer_blue_size) == 117);

constexpr uint32_t KRN_MBOOT_FLAG_MEMORY = 1u << 0;      // mem_lower, mem_upper
constexpr uint32_t KRN_MBOOT_FLAG_CMDLINE = 1u << 2;     // cmdline
constexpr uint32_t KRN_MBOOT_FLAG_MEMORY_MAP = 1u << 6;  // mmap_addr, mmap_length
constexpr uint32_t KRN_MBOOT_FLAG_LOADER_NAME = 1u << 9; // boot_loader_name
constexpr uint32_t KRN_MBOOT_FLAG_FRAMEBUFFER = 1u << 12; // framebuffer_*

// framebuffer_type: 0 a palette-indexed mode, 1 direct colour, 2 EGA text.
constexpr uint8_t KRN_MBOOT_FRAMEBUFFER_INDEXED = 0;
constexpr uint8_t KRN_MBOOT_FRAMEBUFFER_RGB = 1;

// One range of the loader's memory map. Every type but available RAM is
// reserved in one way or another; the ACPI types are RAM that holds the
// firmware's tables.
struct krn_mboot_memory_range {
    uint64_t base;
    uint64_t length;
    uint32_t type;
};

constexpr uint32_t KRN_MBOOT_MEMORY_AVAILABLE = 1;
constexpr uint32_t KRN_MBOOT_MEMORY_RESERVED = 2;
constexpr uint32_t KRN_MBOOT_MEMORY_ACPI = 3; // the firmware's tables, reclaimable
constexpr uint32_t KRN_MBOOT_MEMORY_NVS = 4;  // kept by the firmware across sleep

// Written by the entry code before anything else runs.
extern "C" const krn_mboot_info *krn_core_mboot_info;

// The loader's strings (its name, the command line) are read up to their
// terminator, and no further than this: one without it ends here.
constexpr uint32_t KRN_MBOOT_STRING_MAX = 255;

// The length of the loader's string at `address`, at most KRN_MBOOT_STRING_MAX.
uint32_t krn_mboot_string_length(uint32_t address);

// The ranges of the loader's memory map, one a call: `*cursor` starts at 0.
// Returns false after the last, at the first entry that does not fit in
// the map, and where the loader gave no map (or one that cannot be mapped).
bool krn_mboot_next_memory_range(const krn_mboot_info *info, uint32_t *cursor,
                                 krn_mboot_memory_range *range);
