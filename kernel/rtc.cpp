// The MC146818-compatible CMOS clock, read on demand from the main flow. The
// chip updates its registers once a second, so a reading is taken twice and
// kept only when both agree; then its BCD, 12-hour and two-digit-year formats
// are turned into a plain calendar time.
#include "kernel/rtc.h"

#include "kernel/debug.h"
#include "lib/cpu.h"

namespace {

constexpr uint16_t CMOS_INDEX = 0x70; // register number; bit 7 would mask the NMI, kept clear
constexpr uint16_t CMOS_DATA = 0x71;  // the selected register

constexpr uint8_t RTC_SECONDS = 0x00;  // 0-59
constexpr uint8_t RTC_MINUTES = 0x02;  // 0-59
constexpr uint8_t RTC_HOURS = 0x04;    // 0-23, or 1-12 with the PM bit
constexpr uint8_t RTC_DAY = 0x07;      // day of the month
constexpr uint8_t RTC_MONTH = 0x08;    // 1-12
constexpr uint8_t RTC_YEAR = 0x09;     // year within the century
constexpr uint8_t RTC_STATUS_A = 0x0A; // update flag
constexpr uint8_t RTC_STATUS_B = 0x0B; // data formats

constexpr uint8_t STATUS_A_UPDATING = 0x80; // the chip is changing the time registers
constexpr uint8_t STATUS_B_BINARY = 0x04;   // values in binary, else BCD
constexpr uint8_t STATUS_B_24_HOUR = 0x02;  // hours 0-23, else 1-12 with the PM bit
constexpr uint8_t HOUR_PM = 0x80;           // in the hours register, 12-hour mode

constexpr uint32_t READ_ATTEMPTS = 100; // pairs of readings before giving up
constexpr uint32_t UPDATE_POLLS = 101;  // status reads per wait

uint8_t read_register(uint8_t reg)
{
    outb(reg, CMOS_INDEX);
    return inb(CMOS_DATA);
}

// A stuck flag must not hang the caller: after the last poll the reading is
// taken anyway and the comparison of two readings decides.
void wait_while_updating()
{
    for (uint32_t i = 0; i < UPDATE_POLLS; i++)
        if (!(read_register(RTC_STATUS_A) & STATUS_A_UPDATING))
            return;
}

uint8_t from_bcd(uint8_t value)
{
    return (value >> 4) * 10 + (value & 0x0F);
}

uint16_t year_from_bcd(uint16_t value)
{
    return ((value >> 8) & 0x0F) * 100 + ((value >> 4) & 0x0F) * 10 + (value & 0x0F);
}

} // namespace

void krn_rtc_read_raw_time(krn_rtc_time *t)
{
    t->second = read_register(RTC_SECONDS);
    t->minute = read_register(RTC_MINUTES);
    t->hour = read_register(RTC_HOURS);
    t->day = read_register(RTC_DAY);
    t->month = read_register(RTC_MONTH);
    t->year = read_register(RTC_YEAR);
}

int krn_rtc_are_times_equal(const krn_rtc_time *a, const krn_rtc_time *b)
{
    return a->second == b->second && a->minute == b->minute && a->hour == b->hour &&
           a->day == b->day && a->month == b->month && a->year == b->year;
}

void krn_rtc_get_time(krn_rtc_time *out)
{
    krn_rtc_time first, t;
    bool consistent = false;
    for (uint32_t attempt = 0; attempt < READ_ATTEMPTS && !consistent; attempt++) {
        wait_while_updating();
        krn_rtc_read_raw_time(&first);
        wait_while_updating();
        krn_rtc_read_raw_time(&t);
        consistent = krn_rtc_are_times_equal(&first, &t);
    }
    if (!consistent) {
        krn_debug_printf("RTC: Failed to read current time\n");
        *out = krn_rtc_time{};
        return;
    }

    uint8_t status_b = read_register(RTC_STATUS_B);
    bool pm = t.hour & HOUR_PM;
    t.hour &= ~HOUR_PM;

    if (!(status_b & STATUS_B_BINARY)) {
        t.second = from_bcd(t.second);
        t.minute = from_bcd(t.minute);
        t.hour = from_bcd(t.hour);
        t.day = from_bcd(t.day);
        t.month = from_bcd(t.month);
        t.year = year_from_bcd(t.year);
    }
    // 12 AM is midnight and 12 PM noon.
    if (!(status_b & STATUS_B_24_HOUR)) {
        if (t.hour == 12)
            t.hour = 0;
        if (pm)
            t.hour += 12;
    }
    // The chip keeps no century: two digits cover 1970-2069.
    t.year += t.year > 69 ? 1900 : 2000;
    *out = t;
}
