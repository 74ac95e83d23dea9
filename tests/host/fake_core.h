// The made-up address of the entry stub of `vector` in host tests.
#pragma once

#include <stdint.h>

uint32_t fake_stub_address(uint32_t vector);
