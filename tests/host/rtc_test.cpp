// The CMOS clock against a fake chip: the register reads, the guard against
// the once-a-second update, and the conversions of its formats.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "kernel/rtc.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint16_t CMOS_INDEX = 0x70;
constexpr uint16_t CMOS_DATA = 0x71;
constexpr uint16_t DEBUG_PORT = 0xE9;

// The zero constants only let a table row name both of its choices; BCD and 12-hour mode are the
// absence of the bits 0x04 and 0x02.
constexpr uint8_t BCD = 0x00, BINARY = 0x04; // status B
constexpr uint8_t H12 = 0x00, H24 = 0x02;

// A chip whose registers are served through port 0x71 after their number was
// written to port 0x70. `before_read` may change them as time goes on.
struct fake_cmos {
    uint8_t regs[128] = {};
    // Reads served so far for each register. The count goes up after `before_read` has run, so the
    // hook sees the number of earlier reads.
    unsigned reads[128] = {};
    std::function<void(uint8_t reg)> before_read;

    // Stores the bytes as given: the caller encodes them to match status B, which this leaves
    // alone.
    void set_time(uint8_t s, uint8_t m, uint8_t h, uint8_t d, uint8_t mo, uint8_t y)
    {
        regs[0x00] = s, regs[0x02] = m, regs[0x04] = h;
        regs[0x07] = d, regs[0x08] = mo, regs[0x09] = y;
    }
};

// Global so that the lambdas, which capture nothing, can reach it.
fake_cmos cmos;

// The latest write to the index port decides, so the log is searched from its end. Bit 7 is the
// NMI mask and not part of the number; dropping it also keeps the index within the 128 registers.
uint8_t selected_register()
{
    for (auto w = machine.writes.rbegin(); w != machine.writes.rend(); ++w)
        if (w->port == CMOS_INDEX)
            return w->value & 0x7F;
    ADD_FAILURE() << "port 0x71 read before any register was selected";
    return 0;
}

class Rtc : public ::testing::Test {
protected:
    void SetUp() override { power_on(); }

    // Also called by tests that run a table, to give each row a fresh chip and an empty log.
    static void power_on()
    {
        reset_machine();
        cmos = fake_cmos();
        machine.on_read = [](uint16_t port) -> uint8_t {
            if (port != CMOS_DATA)
                return 0xFF;
            uint8_t reg = selected_register();
            // The hook runs before the value is fetched, so a change it makes to this register is
            // already seen by this read.
            if (cmos.before_read)
                cmos.before_read(reg);
            cmos.reads[reg]++;
            return cmos.regs[reg];
        };
    }

    static krn_rtc_time get_time()
    {
        krn_rtc_time t;
        // The filler makes a field that is left unwritten stand out; a chance zero could pass for
        // the zero time.
        memset(&t, 0xAA, sizeof t);
        krn_rtc_get_time(&t);
        return t;
    }
    static std::string log() { return machine.written_to(DEBUG_PORT); }
};

// Takes the year first, while krn_rtc_time is initialized with the second first.
void expect_time(const krn_rtc_time &t, int year, int month, int day, int hour, int minute,
                 int second)
{
    EXPECT_EQ(t.year, year);
    EXPECT_EQ(t.month, month);
    EXPECT_EQ(t.day, day);
    EXPECT_EQ(t.hour, hour);
    EXPECT_EQ(t.minute, minute);
    EXPECT_EQ(t.second, second);
}

TEST_F(Rtc, RawReadTakesTheSixRegistersUnconverted)
{
    cmos.set_time(0x59, 0x07, 0x92, 0x31, 0x12, 0x24);
    krn_rtc_time t;
    krn_rtc_read_raw_time(&t);
    expect_time(t, 0x24, 0x12, 0x31, 0x92, 0x07, 0x59);
    // Register numbers go out as they are: bit 7 would mask the NMI.
    std::vector<port_write> selects = machine.writes_to(CMOS_INDEX);
    // The exact list also shows that a raw read selects neither status register: it does not wait
    // for an update or ask for the format.
    EXPECT_EQ(selects, (std::vector<port_write>{{CMOS_INDEX, 0x00}, {CMOS_INDEX, 0x02},
                                                {CMOS_INDEX, 0x04}, {CMOS_INDEX, 0x07},
                                                {CMOS_INDEX, 0x08}, {CMOS_INDEX, 0x09}}));
}

TEST_F(Rtc, TimesAreEqualOnlyWhenAllSixFieldsAre)
{
    const krn_rtc_time base = {59, 7, 23, 31, 12, 2024};
    krn_rtc_time other = base;
    EXPECT_EQ(krn_rtc_are_times_equal(&base, &other), 1);
    for (int field = 0; field < 6; field++) {
        other = base;
        switch (field) {
        case 0: other.second++; break;
        case 1: other.minute++; break;
        case 2: other.hour++; break;
        case 3: other.day++; break;
        case 4: other.month++; break;
        // A whole century, so that a comparison of the last two digits alone would fail here.
        case 5: other.year += 100; break;
        }
        EXPECT_EQ(krn_rtc_are_times_equal(&base, &other), 0) << "field " << field;
    }
}

TEST_F(Rtc, FormatsAreConvertedToAPlainCalendarTime)
{
    // The PM bit has to come off before the BCD digits are decoded: 0x92 is 0x12 with bit 7 set,
    // so 12 PM and hour 12, while 0x81 is 1 PM and 1 + 12 = 13. For years, 70 to 99 fall in the
    // 1900s and 0 to 69 in the 2000s.
    struct {
        uint8_t status_b;
        uint8_t raw[6]; // second, minute, hour, day, month, year
        int year, month, day, hour, minute, second;
    } cases[] = {
        {BCD | H24, {0x59, 0x07, 0x23, 0x31, 0x12, 0x24}, 2024, 12, 31, 23, 7, 59},
        {BINARY | H24, {59, 7, 23, 31, 12, 24}, 2024, 12, 31, 23, 7, 59},
        // 12-hour mode: 12 AM is midnight, 12 PM noon, bit 7 marks PM.
        {BCD | H12, {0, 0, 0x12, 1, 1, 0}, 2000, 1, 1, 0, 0, 0},
        {BCD | H12, {0, 0, 0x92, 1, 1, 0}, 2000, 1, 1, 12, 0, 0},
        {BCD | H12, {0, 0, 0x81, 1, 1, 0}, 2000, 1, 1, 13, 0, 0},
        {BCD | H12, {0, 0, 0x01, 1, 1, 0}, 2000, 1, 1, 1, 0, 0},
        {BCD | H12, {0, 0, 0x91, 1, 1, 0}, 2000, 1, 1, 23, 0, 0},
        {BINARY | H12, {0, 0, 12, 1, 1, 0}, 2000, 1, 1, 0, 0, 0},
        {BINARY | H12, {0, 0, 0x80 | 12, 1, 1, 0}, 2000, 1, 1, 12, 0, 0},
        {BINARY | H12, {0, 0, 0x80 | 11, 1, 1, 0}, 2000, 1, 1, 23, 0, 0},
        // Two-digit years cover 1970-2069.
        {BCD | H24, {0, 0, 0, 1, 1, 0x70}, 1970, 1, 1, 0, 0, 0},
        {BCD | H24, {0, 0, 0, 1, 1, 0x69}, 2069, 1, 1, 0, 0, 0},
        {BCD | H24, {0, 0, 0, 1, 1, 0x99}, 1999, 1, 1, 0, 0, 0},
        {BCD | H24, {0, 0, 0, 1, 1, 0x00}, 2000, 1, 1, 0, 0, 0},
        {BINARY | H24, {0, 0, 0, 1, 1, 99}, 1999, 1, 1, 0, 0, 0},
        {BINARY | H24, {0, 0, 0, 1, 1, 70}, 1970, 1, 1, 0, 0, 0},
        {BINARY | H24, {0, 0, 0, 1, 1, 69}, 2069, 1, 1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << "status B " << int(c.status_b) << ", raw hour "
                                          << int(c.raw[2]) << ", raw year " << int(c.raw[5]));
        // Must come before the registers are set, as it clears them all, status B included.
        power_on();
        cmos.set_time(c.raw[0], c.raw[1], c.raw[2], c.raw[3], c.raw[4], c.raw[5]);
        cmos.regs[0x0B] = c.status_b;
        expect_time(get_time(), c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(log(), "");
    }
}

TEST_F(Rtc, WaitsForTheUpdateToFinishBeforeReading)
{
    // Mid-update the registers hold a mix of the old and the new time.
    cmos.set_time(0x00, 0x59, 0x23, 0x31, 0x12, 0x24);
    // Bit 7 of status A says that an update is in progress.
    cmos.regs[0x0A] = 0x80;
    cmos.regs[0x0B] = BCD | H24;
    cmos.before_read = [](uint8_t reg) {
        // Five polls have seen the flag by now; the sixth finds it clear. Flag and time change
        // together, so a read made too early would return the last minute of 2024 instead of the
        // new year.
        if (reg == 0x0A && cmos.reads[0x0A] == 5) {
            cmos.regs[0x0A] = 0x00;
            cmos.set_time(0x00, 0x00, 0x00, 0x01, 0x01, 0x25);
        }
    };
    expect_time(get_time(), 2025, 1, 1, 0, 0, 0);
    EXPECT_EQ(log(), "");
}

TEST_F(Rtc, ATickBetweenTheTwoReadsCostsAnotherAttempt)
{
    cmos.set_time(0x58, 0x07, 0x23, 0x31, 0x12, 0x24);
    cmos.regs[0x0B] = BCD | H24;
    // The second status poll of the first attempt sits between its two reads.
    cmos.before_read = [](uint8_t reg) {
        // One earlier poll means this is the second. The first attempt thus reads second 58 and
        // then 59 and is thrown away; the next reads 59 twice and is accepted.
        if (reg == 0x0A && cmos.reads[0x0A] == 1)
            cmos.regs[0x00] = 0x59;
    };
    expect_time(get_time(), 2024, 12, 31, 23, 7, 59);
    EXPECT_EQ(cmos.reads[0x00], 4u); // two attempts of two reads
    EXPECT_EQ(log(), "");
}

TEST_F(Rtc, AnUpdateFlagThatNeverClearsIsPolled101TimesThenIgnored)
{
    cmos.set_time(0x30, 0x15, 0x08, 0x05, 0x06, 0x24);
    cmos.regs[0x0A] = 0x80;
    cmos.regs[0x0B] = BCD | H24;
    expect_time(get_time(), 2024, 6, 5, 8, 15, 30);
    // One wait of 101 polls comes before each of the two reads. The time stands still, so they
    // agree and the first attempt is enough.
    EXPECT_EQ(cmos.reads[0x0A], 2u * 101);
    EXPECT_EQ(log(), "");
}

TEST_F(Rtc, AClockThatNeverSettlesGivesTheZeroTimeAndALogLine)
{
    cmos.set_time(0x00, 0x07, 0x23, 0x31, 0x12, 0x24);
    cmos.regs[0x0B] = BCD | H24;
    // Every read of the seconds gives a value different from the one before, also at the wrap from
    // 0x0F to 0x00, so no pair of reads can agree.
    cmos.before_read = [](uint8_t reg) {
        if (reg == 0x00)
            cmos.regs[0x00] = (cmos.regs[0x00] + 1) & 0x0F;
    };
    krn_rtc_time t = get_time();
    // Zeros and not the 0xAA filler: the failed call does write the result.
    expect_time(t, 0, 0, 0, 0, 0, 0);
    // 100 attempts of two reads each, after which it gives up.
    EXPECT_EQ(cmos.reads[0x00], 2u * 100);
    EXPECT_EQ(log(), "RTC: Failed to read current time\n");
}

} // namespace
