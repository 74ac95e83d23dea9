// What the loader and the firmware leave in memory, as the fake machine's
// physical memory: the loader's memory map and the ACPI tables (root
// pointer, RSDT, XSDT, MCFG), each table with its checksum made right.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "kernel/mboot.h"
#include "tests/host/fake_cpu.h"

struct fake_memory_range {
    uint64_t base, length;
    uint32_t type;
};

// A configuration window as the MCFG lists it.
struct fake_config_window {
    uint64_t base;
    uint8_t first_bus, last_bus;
};

// `size` bytes of zeros at `start`, where fake_put may then write.
inline void fake_memory_area(uint32_t start, uint32_t size)
{
    machine.physical[start] = std::vector<uint8_t>(size, 0);
}

// Writes `bytes` at `address`: into the area that holds them, or as an area
// of their own.
inline void fake_put(uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (auto &[start, area] : machine.physical)
        if (start <= address && address - start + bytes.size() <= area.size()) {
            memcpy(area.data() + (address - start), bytes.data(), bytes.size());
            return;
        }
    machine.physical[address] = bytes;
}

inline void fake_put32(std::vector<uint8_t> &bytes, size_t at, uint32_t value)
{
    memcpy(bytes.data() + at, &value, sizeof value);
}

inline void fake_put64(std::vector<uint8_t> &bytes, size_t at, uint64_t value)
{
    memcpy(bytes.data() + at, &value, sizeof value);
}

// Makes the bytes [0, length) sum to 0 through the byte at `at`.
inline void fake_checksum(std::vector<uint8_t> &bytes, size_t at, size_t length)
{
    uint8_t sum = 0;
    bytes[at] = 0;
    for (size_t i = 0; i < length; i++)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    bytes[at] = static_cast<uint8_t>(-sum);
}

// The map as a loader writes it (entries of 20 bytes after their size), at
// `address`, and the boot information pointed at it.
inline void fake_memory_map(krn_mboot_info &info, uint32_t address,
                            const std::vector<fake_memory_range> &ranges)
{
    std::vector<uint8_t> map(ranges.size() * 24);
    for (size_t i = 0; i < ranges.size(); i++) {
        fake_put32(map, 24 * i, 20);
        fake_put64(map, 24 * i + 4, ranges[i].base);
        fake_put64(map, 24 * i + 12, ranges[i].length);
        fake_put32(map, 24 * i + 20, ranges[i].type);
    }
    fake_put(address, map);
    info.flags |= KRN_MBOOT_FLAG_MEMORY_MAP;
    info.mmap_addr = address;
    info.mmap_length = static_cast<uint32_t>(map.size());
}

// A table: its header (signature, length, revision, checksum, the maker's
// names) and `body`.
inline std::vector<uint8_t> fake_acpi_table(const char *signature,
                                            const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> table(36);
    memcpy(table.data(), signature, 4);
    table[8] = 1;
    memcpy(table.data() + 10, "VOSTIL", 6);
    table.insert(table.end(), body.begin(), body.end());
    fake_put32(table, 4, static_cast<uint32_t>(table.size()));
    fake_checksum(table, 9, table.size());
    return table;
}

inline std::vector<uint8_t> fake_mcfg(const std::vector<fake_config_window> &windows)
{
    std::vector<uint8_t> body(8 + 16 * windows.size());
    for (size_t i = 0; i < windows.size(); i++) {
        fake_put64(body, 8 + 16 * i, windows[i].base);
        body[8 + 16 * i + 10] = windows[i].first_bus;
        body[8 + 16 * i + 11] = windows[i].last_bus;
    }
    return fake_acpi_table("MCFG", body);
}

inline std::vector<uint8_t> fake_rsdt(const std::vector<uint32_t> &tables)
{
    std::vector<uint8_t> body(4 * tables.size());
    for (size_t i = 0; i < tables.size(); i++)
        fake_put32(body, 4 * i, tables[i]);
    return fake_acpi_table("RSDT", body);
}

inline std::vector<uint8_t> fake_xsdt(const std::vector<uint64_t> &tables)
{
    std::vector<uint8_t> body(8 * tables.size());
    for (size_t i = 0; i < tables.size(); i++)
        fake_put64(body, 8 * i, tables[i]);
    return fake_acpi_table("XSDT", body);
}

// The root pointer: of revision 0 with the RSDT alone, of revision 2 (36
// bytes, two checksums) with an XSDT.
inline std::vector<uint8_t> fake_rsdp(uint32_t rsdt, uint64_t xsdt = 0)
{
    std::vector<uint8_t> rsdp(xsdt ? 36 : 20);
    memcpy(rsdp.data(), "RSD PTR ", 8);
    memcpy(rsdp.data() + 9, "VOSTIL", 6);
    fake_put32(rsdp, 16, rsdt);
    if (xsdt) {
        rsdp[15] = 2;
        fake_put32(rsdp, 20, 36);
        fake_put64(rsdp, 24, xsdt);
    }
    fake_checksum(rsdp, 8, 20);
    if (xsdt)
        fake_checksum(rsdp, 32, 36);
    return rsdp;
}
