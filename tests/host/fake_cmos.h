// A CMOS clock chip behind ports 0x70 and 0x71, for the tests of what reads
// the time: port 0x71 serves the register last selected through port 0x70.
// Install it after reset_machine().
#pragma once

#include <stdint.h>
#include <string.h>

#include "tests/host/fake_cpu.h"

struct fake_cmos_chip {
    static constexpr uint16_t INDEX = 0x70, DATA = 0x71;

    uint8_t regs[128];
    bool unsettled; // the seconds change at every read: no two readings agree

    void install()
    {
        memset(regs, 0, sizeof regs);
        unsettled = false;
        machine.on_read = [this](uint16_t port) { return read(port); };
    }

    // Binary values, 24 hours.
    void set(int year, int month, int day, int hour, int minute, int second)
    {
        regs[0x00] = static_cast<uint8_t>(second), regs[0x02] = static_cast<uint8_t>(minute);
        regs[0x04] = static_cast<uint8_t>(hour), regs[0x07] = static_cast<uint8_t>(day);
        regs[0x08] = static_cast<uint8_t>(month), regs[0x09] = static_cast<uint8_t>(year % 100);
        regs[0x0B] = 0x06;
    }

    uint8_t read(uint16_t port)
    {
        if (port != DATA)
            return 0xFF;
        uint8_t reg = 0;
        for (auto w = machine.writes.rbegin(); w != machine.writes.rend(); ++w)
            if (w->port == INDEX) {
                reg = w->value & 0x7F;
                break;
            }
        if (unsettled && reg == 0)
            regs[0] = (regs[0] + 1) % 60;
        return regs[reg];
    }
};
