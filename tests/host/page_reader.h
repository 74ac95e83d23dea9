// The page tables read back by the tests that check them: the entry that
// maps one address, 0 where nothing does.
#pragma once

#include <stdint.h>

#include "kernel/paging.h"

inline uint32_t page_entry(uint32_t address)
{
    uint32_t pde = krn_paging_directory[address >> 22];
    if (!(pde & KRN_PAGING_PRESENT))
        return 0;
    const uint32_t *table = reinterpret_cast<const uint32_t *>(uintptr_t{pde & ~0xFFFu});
    return table[(address >> 12) & 0x3FF];
}

// True if the page of `address` maps to itself, writable.
inline bool maps_to_itself(uint32_t address)
{
    return page_entry(address) ==
           ((address & ~0xFFFu) | KRN_PAGING_PRESENT | KRN_PAGING_WRITABLE);
}
