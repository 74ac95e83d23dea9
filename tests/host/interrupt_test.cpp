// Dispatch through the handler table, and what happens to exceptions that
// nobody handles.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>

#include "kernel/core.h"
#include "kernel/debug.h"
#include "kernel/interrupt.h"
#include "tests/host/fake_cpu.h"

namespace {

// Hand-built frames go straight into the interrupt dispatcher, so no real interrupt is raised. The
// stub handlers append to this shared list, which shows who ran, for which vector and in what
// order. A fatal exception shows up instead as a thrown machine_halted, with its log line captured
// from port 0xE9. The handler table, the status callback and the fake machine are global too, so
// the fixture resets them before each test.
std::vector<std::pair<int, uint32_t>> calls; // (handler, vector)

void first_handler(krn_interrupt_frame *frame)
{
    calls.push_back({1, frame->vector});
}

void second_handler(krn_interrupt_frame *frame)
{
    calls.push_back({2, frame->vector});
}

class Interrupt : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        calls.clear();
        // The 8-bit counter ends this loop only while KRN_INTERRUPT_VECTORS is at most 255; with
        // 256 it would wrap to 0 and never stop.
        for (uint8_t v = 0; v < KRN_INTERRUPT_VECTORS; v++)
            krn_interrupt_set_handler(v, nullptr);
        krn_debug_status_cb = nullptr;
    }

    static krn_interrupt_frame frame(uint32_t vector, uint32_t error_code = 0,
                                     uint32_t eip = 0x00101234)
    {
        krn_interrupt_frame f = {};
        f.vector = vector;
        f.error_code = error_code;
        f.eip = eip;
        return f;
    }
};

TEST_F(Interrupt, DispatchRunsTheRegisteredHandler)
{
    krn_interrupt_set_handler(33, first_handler);
    krn_interrupt_frame f = frame(33);
    // Enters one level further out than the other tests, which call krn_interrupt_handle directly.
    krn_core_c_isr_handle(&f);
    EXPECT_EQ(calls, (decltype(calls){{1, 33}}));
}

TEST_F(Interrupt, RegisteringReplacesAndNullSilences)
{
    krn_interrupt_set_handler(44, first_handler);
    krn_interrupt_set_handler(44, second_handler);
    krn_interrupt_frame f = frame(44);
    krn_interrupt_handle(&f);
    krn_interrupt_set_handler(44, nullptr);
    // The slot is empty again, so this second dispatch adds nothing and the list keeps its single
    // {2, 44}.
    krn_interrupt_handle(&f);
    EXPECT_EQ(calls, (decltype(calls){{2, 44}}));
}

TEST_F(Interrupt, LinesAndSafeExceptionsWithoutHandlerReturnQuietly)
{
    for (uint32_t vector : {1u, 2u, 3u, 4u, 32u, 39u, 47u, 48u, 63u}) {
        krn_interrupt_frame f = frame(vector);
        EXPECT_NO_THROW(krn_interrupt_handle(&f)) << "vector " << vector;
    }
    // No port write at all: neither a log line nor an interrupt acknowledge comes from the
    // dispatcher here.
    EXPECT_TRUE(machine.writes.empty());
}

TEST_F(Interrupt, UnhandledFaultsLogOneLineAndHalt)
{
    struct fault {
        uint32_t vector, error_code, eip;
        const char *line;
    };
    const fault faults[] = {
        {0, 0, 0x00100010, "Fatal: Exception 0 (Divide error), error code 00000000, EIP 00100010\n"},
        {6, 0, 0x00101574, "Fatal: Exception 6 (Invalid opcode), error code 00000000, EIP 00101574\n"},
        {8, 0, 0x0010ffff, "Fatal: Exception 8 (Double fault), error code 00000000, EIP 0010ffff\n"},
        {13, 0x1a, 0x00102000,
         "Fatal: Exception 13 (General protection fault), error code 0000001a, EIP 00102000\n"},
        {14, 2, 0xdeadbeef, "Fatal: Exception 14 (Page fault), error code 00000002, EIP deadbeef\n"},
    };
    for (const fault &expected : faults) {
        // Output accumulates in the machine, so without this reset the second fault would be
        // compared with two log lines.
        reset_machine();
        krn_interrupt_frame f = frame(expected.vector, expected.error_code, expected.eip);
        EXPECT_THROW(krn_interrupt_handle(&f), machine_halted);
        EXPECT_EQ(machine.written_to(0xE9), expected.line);
        // A halted x86 CPU wakes on an enabled interrupt, so the halt lasts only with interrupts
        // off.
        EXPECT_FALSE(machine.interrupts_enabled());
    }
}

std::string alert;

void record_alert(const char *fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // Copies the text out of the local buffer, cut to 255 characters if longer.
    alert = text;
}

TEST_F(Interrupt, FaultIsShownThroughTheStatusCallback)
{
    alert.clear();
    krn_debug_status_cb = record_alert;
    krn_interrupt_frame f = frame(6, 0, 0x00101574);
    EXPECT_THROW(krn_interrupt_handle(&f), machine_halted);
    EXPECT_EQ(alert, "Invalid opcode at 00101574");
}

TEST_F(Interrupt, ARegisteredHandlerTakesAnException)
{
    krn_interrupt_set_handler(13, first_handler);
    krn_interrupt_frame f = frame(13, 0x10);
    // Vector 13 halts when nobody handles it, as the fault table above shows; a registered handler
    // takes precedence over that.
    EXPECT_NO_THROW(krn_interrupt_handle(&f));
    EXPECT_EQ(calls, (decltype(calls){{1, 13}}));
}

} // namespace
