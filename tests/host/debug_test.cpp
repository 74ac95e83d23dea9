// The debug-port log, the boot information lines and the fatal assertion.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>

#include "kernel/debug.h"
#include "kernel/display/display.h"
#include "kernel/interrupt.h"
#include "kernel/mboot.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint16_t DEBUG_PORT = 0xE9;

// Keeps the format apart from the expanded text, so that a test can tell whether the callback
// received the format with its arguments or a finished message.
struct alert_record {
    std::string fmt, text;
};
std::vector<alert_record> alerts;

// Stands in for the status bar as krn_debug_status_cb. It expands the arguments at once, because
// they are gone when the call returns; text beyond 255 characters is cut.
void record_alert(const char *fmt, ...)
{
    char text[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    alerts.push_back({fmt, text});
}

// The fake machine, the recorded alerts and the callback are globals that outlive a test, so SetUp
// puts them back before each one. A test that wants alerts installs its callback itself.
class Debug : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        alerts.clear();
        krn_debug_status_cb = nullptr;
    }
    std::string log() const { return machine.written_to(DEBUG_PORT); }
};

TEST_F(Debug, PrintfWritesTheFormattedTextToTheDebugPort)
{
    krn_debug_putc('>');
    krn_debug_printf("Initializing %s... %c%s\n", "timer", 'o', "k");
    EXPECT_EQ(log(), ">Initializing timer... ok\n");
    // The two counts agree only if no write went to another port.
    EXPECT_EQ(machine.writes.size(), machine.writes_to(DEBUG_PORT).size());
}

TEST_F(Debug, PrintfCutsAMessageToTheBufferLessTheTerminator)
{
    // The text is 5001 characters with the exclamation mark, and 4095 of them come out, so the
    // mark is lost along with the tail.
    std::string long_text(5000, 'x');
    krn_debug_printf("%s!", long_text.c_str());
    EXPECT_EQ(log(), std::string(4095, 'x'));
}

TEST_F(Debug, PrintfWritesNothingForAFormatErrorOrAnEmptyText)
{
    // The format error drops the whole message: not even the text before the %i reaches the port.
    krn_debug_printf("before %i after", 5);
    krn_debug_printf("%s", "");
    EXPECT_EQ(log(), "");
}

TEST_F(Debug, AssertionThatHoldsDoesNothing)
{
    krn_debug_status_cb = record_alert;
    EXPECT_NO_THROW(krn_debug_assert(1, "gui/card", 88));
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(alerts.empty());
}

TEST_F(Debug, FailedAssertionLogsAlertsAndHalts)
{
    krn_debug_status_cb = record_alert;
    // The fake machine throws machine_halted where the kernel would stop for good, which lets the
    // test look at what was written before the halt.
    EXPECT_THROW(krn_debug_assert(0, "gui/card", 88), machine_halted);
    EXPECT_EQ(log(), "Fatal: Assertion failed (gui/card:88)\n");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].fmt, "Assert failed (%s:%u)");
    EXPECT_EQ(alerts[0].text, "Assert failed (gui/card:88)");
    // A halted processor wakes at the next interrupt it accepts, so the final halt holds only with
    // interrupts off.
    EXPECT_FALSE(machine.interrupts_enabled());
}

TEST_F(Debug, FailedAssertionWithoutCallbackOnlyLogs)
{
    EXPECT_THROW(krn_debug_assert(0, "apps/freecell", 7), machine_halted);
    EXPECT_EQ(log(), "Fatal: Assertion failed (apps/freecell:7)\n");
}

// Adds boot information for a usable 800x600 display at 8 bits. The kernel's global pointer refers
// to this fixture's own member, so it is set anew for every test.
class BootInformation : public Debug {
protected:
    krn_mboot_info info = {};
    const char *loader = "GRUB 2.06-13+deb12u2";

    void SetUp() override
    {
        Debug::SetUp();
        info.mem_lower = 639;
        info.mem_upper = 129920;
        info.boot_loader_name = reinterpret_cast<uintptr_t>(loader);
        info.framebuffer_addr = 0xA0000;
        info.framebuffer_pitch = 800;
        info.framebuffer_width = 800;
        info.framebuffer_height = 600;
        info.framebuffer_bpp = 8;
        krn_core_mboot_info = &info;
    }

    // As at start-up: the display is chosen before the lines are logged.
    // Nothing answers on the fake machine's display ports.
    void dump(uint32_t flags)
    {
        // Clears the log of the previous case, so that a test may call dump in a loop and compare
        // each log by itself.
        reset_machine();
        info.flags = flags;
        krn_display_init();
        krn_debug_dump_multiboot_info();
    }
};

TEST_F(BootInformation, EachLineAppearsOnlyWithItsFlag)
{
    // The last case combines 0x1, 0x200 and 0x1000 with further bits (0x866) that add no line. Its
    // lines come in the order loader, video, memory, which is not the order of the flag bits.
    struct {
        uint32_t flags;
        const char *log;
    } cases[] = {
        {0x0, ""},
        {0x1, "Mem: lower 639 KB, upper 129920 KB\n"},
        {0x200, "Bootloader: GRUB 2.06-13+deb12u2\n"},
        {0x1000, "Video: 000a0000 800x600x8\n"},
        {0x1a67,
         "Bootloader: GRUB 2.06-13+deb12u2\nVideo: 000a0000 800x600x8\n"
         "Mem: lower 639 KB, upper 129920 KB\n"},
    };
    for (const auto &c : cases) {
        dump(c.flags);
        EXPECT_EQ(log(), c.log) << "flags " << c.flags;
    }
}

// A loader's name is read no further than 255 characters: one without its
// terminator, up to the end of what the loader gave, shows that much.
TEST_F(BootInformation, ALoaderNameWithoutItsEndIsShownUpToItsBound)
{
    // Static, so that its address fits the boot information's 32 bits. Its 300 characters run past
    // the bound of 255 with no terminator anywhere.
    static char unended[300];
    memset(unended, 'G', sizeof unended);
    info.boot_loader_name = reinterpret_cast<uintptr_t>(unended);
    dump(KRN_MBOOT_FLAG_LOADER_NAME);
    EXPECT_EQ(log(), "Bootloader: " + std::string(255, 'G') + "\n");
}

// Fields not given here stay zero, so a case that needs a colour layout, an origin or the
// adapter's identity fills them in itself.
krn_display_info display(krn_display_source source, uint32_t framebuffer, uint32_t pitch,
                         uint32_t width, uint32_t height, uint8_t bpp)
{
    krn_display_info d = {};
    d.source = source, d.framebuffer = framebuffer, d.pitch = pitch;
    d.width = width, d.height = height, d.bpp = bpp, d.scale = 1;
    return d;
}

TEST_F(BootInformation, VideoLineShowsTheFramebufferInUse)
{
    struct {
        const char *what;
        krn_display_info display;
        const char *log;
    } cases[] = {
        {"none", krn_display_info{}, ""},
        {"the loader's", display(KRN_DISPLAY_LOADER, 0xFD000000, 832, 800, 600, 8),
         "Video: fd000000 800x600x8\n"},
        {"the system's own",
         [] {
             krn_display_info d = display(KRN_DISPLAY_SYSTEM, 0xE0000000, 800, 800, 600, 8);
             d.vbe_id = 0xB0C5, d.pci = {1, 0x1F, 3};
             return d;
         }(),
         "Video: e0000000 800x600x8\nVideo: mode set by the system (VBE b0c5, PCI 01:1f.3)\n"},
        {"the loader's in direct colour, scaled",
         [] {
             krn_display_info d = display(KRN_DISPLAY_LOADER, 0x80000000, 7680, 1920, 1200, 16);
             d.type = KRN_MBOOT_FRAMEBUFFER_RGB, d.red = {11, 5}, d.green = {5, 6}, d.blue = {0, 5};
             // Twice 800 is 1600, which leaves 320 of the 1920 columns, 160 on each side; twice
             // 600 fills the 1200 rows, hence 0.
             d.origin_x = 160, d.origin_y = 0, d.scale = 2;
             return d;
         }(),
         "Video: 80000000 1920x1200x16\nVideo: direct colour, 16 bits a pixel (red 11:5, "
         "green 5:6, blue 0:5), desktop at 160,0 scaled 2x\n"},
    };
    for (const auto &c : cases) {
        reset_machine();
        info.flags = KRN_MBOOT_FLAG_FRAMEBUFFER;
        // Set directly, without krn_display_init, while the boot information still describes
        // 0xA0000. The expected addresses therefore show that the line is taken from krn_display,
        // and the empty case that the flag alone does not produce it.
        krn_display = c.display;
        krn_debug_dump_multiboot_info();
        EXPECT_EQ(log(), c.log) << c.what;
    }
}

TEST_F(BootInformation, AnUnusableLoaderFramebufferGetsNoVideoLine)
{
    // Just the depth changes from the usable framebuffer of SetUp. The flag stays set, yet no
    // display is chosen and so no line is logged.
    info.framebuffer_bpp = 32;
    dump(KRN_MBOOT_FLAG_FRAMEBUFFER);
    EXPECT_EQ(log(), "");
}

TEST_F(Debug, KernelLocationGivesTheExtentInWholeKilobytes)
{
    // The test program is linked with the image bounds 0x100000 and 0x132bff.
    krn_debug_dump_kernel_location();
    // The difference is 0x32bff, or 207871 bytes, one short of 203 KB; the size is rounded down to
    // 202.
    EXPECT_EQ(log(), "Kernel location: 00100000 - 00132bff (202KB)\n");
}

} // namespace

namespace {

// Alerts that fail themselves: once the report runs, a second failure writes
// one line, byte by byte, and halts; the report is not started again.
void asserting_alert(const char *, ...)
{
    krn_debug_assert(0, "gui/status", 7);
}

void faulting_alert(const char *, ...)
{
    krn_interrupt_frame frame = {};
    frame.vector = 13;
    krn_debug_fatal_exception(&frame);
}

// Stops in the middle of a line, as a fault in the formatter's output would.
void half_line_alert(const char *, ...)
{
    // No newline here: the expected log has one before the second failure's line, which thus
    // starts on a line of its own. The other cases, whose output ended with a newline, show no
    // blank line.
    krn_debug_printf("Alert: half");
    faulting_alert(nullptr);
}

} // namespace

TEST_F(Debug, AFailureDuringAReportHaltsAfterOneMinimalLine)
{
    krn_interrupt_frame invalid_opcode = {};
    invalid_opcode.vector = 6;
    invalid_opcode.eip = 0x1234;
    struct {
        const char *what;
        krn_debug_status_callback alert;
        bool assertion; // else the exception
        std::string log;
    } cases[] = {
        {"assertion, alert asserts", asserting_alert, true,
         "Fatal: Assertion failed (gui/card:88)\n"
         "Fatal: Assertion failed (gui/status:7) during the report\n"},
        {"assertion, alert faults", faulting_alert, true,
         "Fatal: Assertion failed (gui/card:88)\nFatal: Exception 13 during the report\n"},
        {"exception, alert faults", faulting_alert, false,
         "Fatal: Exception 6 (Invalid opcode), error code 00000000, EIP 00001234\n"
         "Fatal: Exception 13 during the report\n"},
        {"exception, alert stops mid-line", half_line_alert, false,
         "Fatal: Exception 6 (Invalid opcode), error code 00000000, EIP 00001234\n"
         "Alert: half\nFatal: Exception 13 during the report\n"},
    };
    for (const auto &c : cases) {
        // Run by hand, since the framework calls it once per test and not per case. The callback
        // has to be set after it, because SetUp clears it.
        SetUp();
        krn_debug_status_cb = c.alert;
        if (c.assertion)
            EXPECT_THROW(krn_debug_assert(0, "gui/card", 88), machine_halted) << c.what;
        else
            EXPECT_THROW(krn_debug_fatal_exception(&invalid_opcode), machine_halted) << c.what;
        EXPECT_EQ(log(), c.log) << c.what;
        EXPECT_FALSE(machine.interrupts_enabled()) << c.what;
    }
}

TEST_F(Debug, StackOverflowIsLoggedAlertedAndHalts)
{
    krn_debug_status_cb = record_alert;
    EXPECT_THROW(krn_debug_stack_overflow(0x10abcd, 0x1c6ffc), machine_halted);
    EXPECT_EQ(log(), "Fatal: Kernel stack overflow, EIP 0010abcd, ESP 001c6ffc\n");
    ASSERT_EQ(alerts.size(), 1u);
    // The alert carries just the instruction address; the stack pointer appears in the log line
    // alone.
    EXPECT_EQ(alerts[0].text, "Kernel stack overflow at 0010abcd");
}
