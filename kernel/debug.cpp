// Diagnostics on the emulator debug port 0xE9, which prints every byte
// written to it; this is the system's only text console.
#include "kernel/debug.h"

#include <stdarg.h>

#include "kernel/display/display.h"
#include "kernel/interrupt.h"
#include "kernel/mboot.h"
#include "kernel/speaker.h"
#include "lib/cpu.h"
#include "lib/delay.h"
#include "lib/printf.h"
#include "lib/string.h"

constexpr uint16_t DEBUG_PORT = 0xE9;

krn_debug_status_callback krn_debug_status_cb;
bool krn_debug_reporting;

namespace {

// Whether the log stands at the start of a line.
char last_logged = '\n';

void log_text(const char *text)
{
    while (*text)
        krn_debug_putc(*text++);
}

void log_number(uint32_t n)
{
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n);
    while (count)
        krn_debug_putc(digits[--count]);
}

// A fatal report runs once. Should it fail itself (a fault in the formatter
// or in the status bar's alert, an assertion there), starting it again would
// fail again, ever deeper, until the stack ran over what lies below it. So
// the second failure writes one line byte by byte, without the formatter,
// and halts. The line starts afresh if the report stopped in the middle of
// one.
bool begin_report()
{
    if (krn_debug_reporting)
        return false;
    krn_debug_reporting = true;
    return true;
}

void begin_nested_line()
{
    if (last_logged != '\n')
        krn_debug_putc('\n');
    log_text("Fatal: ");
}

[[noreturn]] void end_nested_line()
{
    log_text(" during the report\n");
    halt();
}

} // namespace

void krn_debug_putc(char c)
{
    outb(static_cast<uint8_t>(c), DEBUG_PORT);
    last_logged = c;
}

void krn_debug_printf(const char *fmt, ...)
{
    static char buffer[4096];

    va_list args;
    va_start(args, fmt);
    int length = vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);

    if (length <= 0)
        return;
    if (length > static_cast<int>(sizeof buffer) - 1)
        length = sizeof buffer - 1;
    for (int i = 0; i < length; i++)
        krn_debug_putc(buffer[i]);
}

void krn_debug_assert(int cond, const char *file, uint32_t line)
{
    if (cond)
        return;
    if (!begin_report()) {
        begin_nested_line();
        log_text("Assertion failed (");
        log_text(file);
        krn_debug_putc(':');
        log_number(line);
        krn_debug_putc(')');
        end_nested_line();
    }
    krn_debug_printf("Fatal: Assertion failed (%s:%u)\n", file, line);
    if (krn_debug_status_cb)
        krn_debug_status_cb("Assert failed (%s:%u)", file, line);
    halt();
}

void krn_debug_beep(uint32_t freq, uint32_t msecs, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        krn_speaker_play(freq);
        sleep(msecs);
        krn_speaker_stop();
        sleep(msecs);
    }
}

void krn_debug_dump_multiboot_info()
{
    const krn_mboot_info *info = krn_core_mboot_info;

    if (info->flags & KRN_MBOOT_FLAG_LOADER_NAME) {
        char name[KRN_MBOOT_STRING_MAX + 1];
        uint32_t length = krn_mboot_string_length(info->boot_loader_name);
        memcpy(name, reinterpret_cast<const char *>(uintptr_t{info->boot_loader_name}), length);
        name[length] = 0;
        krn_debug_printf("Bootloader: %s\n", name);
    }
    // The framebuffer in use, whoever set its mode, then the display's own
    // lines on it; without one, the video driver's line has already said so.
    if (krn_display.source != KRN_DISPLAY_NONE)
        krn_debug_printf("Video: %08x %dx%dx%d\n", krn_display.framebuffer, krn_display.width,
                         krn_display.height, krn_display.bpp);
    krn_display_dump_info();
    if (info->flags & KRN_MBOOT_FLAG_MEMORY)
        krn_debug_printf("Mem: lower %u KB, upper %u KB\n", info->mem_lower, info->mem_upper);
}

// Bounds of the image, set by the linker script.
extern "C" char krn_link_start[], krn_link_end[];

void krn_debug_dump_kernel_location()
{
    uint32_t start = reinterpret_cast<uintptr_t>(krn_link_start);
    uint32_t end = reinterpret_cast<uintptr_t>(krn_link_end);
    krn_debug_printf("Kernel location: %08x - %08x (%dKB)\n", start, end, (end - start) / 1024);
}

static const char *const exception_names[32] = {
    "Divide error", "Debug", "Non-maskable interrupt", "Breakpoint",
    "Overflow", "Bound range exceeded", "Invalid opcode", "Device not available",
    "Double fault", "Coprocessor segment overrun", "Invalid TSS", "Segment not present",
    "Stack-segment fault", "General protection fault", "Page fault", "Reserved",
    "x87 floating-point error", "Alignment check", "Machine check", "SIMD floating-point error",
    "Virtualization exception", "Control protection exception", "Reserved", "Reserved",
    "Reserved", "Reserved", "Reserved", "Reserved",
    "Hypervisor injection exception", "VMM communication exception", "Security exception",
    "Reserved",
};

void krn_debug_fatal_exception(const krn_interrupt_frame *frame)
{
    if (!begin_report()) {
        begin_nested_line();
        log_text("Exception ");
        log_number(frame->vector);
        end_nested_line();
    }
    const char *name = frame->vector < 32 ? exception_names[frame->vector] : "Interrupt";
    krn_debug_printf("Fatal: Exception %u (%s), error code %08x, EIP %08x\n", frame->vector,
                     name, frame->error_code, frame->eip);
    if (krn_debug_status_cb)
        krn_debug_status_cb("%s at %08x", name, frame->eip);
    halt();
}

void krn_debug_stack_overflow(uint32_t eip, uint32_t esp)
{
    if (!begin_report()) {
        begin_nested_line();
        log_text("Kernel stack overflow");
        end_nested_line();
    }
    krn_debug_printf("Fatal: Kernel stack overflow, EIP %08x, ESP %08x\n", eip, esp);
    if (krn_debug_status_cb)
        krn_debug_status_cb("Kernel stack overflow at %08x", eip);
    halt();
}
