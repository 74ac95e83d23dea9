// The battery-backed CMOS clock, read on demand.
#pragma once

#include <stdint.h>

struct krn_rtc_time {
    uint8_t second;
    uint8_t minute;
    uint8_t hour;  // 0-23
    uint8_t day;   // 1-31
    uint8_t month; // 1-12
    uint16_t year; // full year, 1970-2069
};

// The six registers as the chip holds them, unconverted.
void krn_rtc_read_raw_time(krn_rtc_time *t);
int krn_rtc_are_times_equal(const krn_rtc_time *a, const krn_rtc_time *b);
// The current time, or all zeros when no consistent reading was obtained.
void krn_rtc_get_time(krn_rtc_time *out);
