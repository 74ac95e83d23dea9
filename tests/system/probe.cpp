// The probe: the kernel with this test program in place of the window system,
// booted by QEMU's own loader with actions named on its command line. The
// normal image carries none of this.
#include "gui/main.h"
#include "kernel/debug.h"
#include "kernel/mboot.h"
#include "lib/cpu.h"

// True if `word` stands alone in the space-separated `line`.
static bool has_word(const char *line, const char *word)
{
    while (*line) {
        while (*line == ' ')
            line++;
        const char *w = word;
        while (*w && *line == *w) {
            line++;
            w++;
        }
        if (!*w && (*line == ' ' || !*line))
            return true;
        while (*line && *line != ' ')
            line++;
    }
    return false;
}

void gui_main()
{
    const krn_mboot_info *info = krn_core_mboot_info;
    const char *cmdline = "";
    if (info->flags & KRN_MBOOT_FLAG_CMDLINE)
        cmdline = reinterpret_cast<const char *>(uintptr_t{info->cmdline});

    if (has_word(cmdline, "int3")) {
        asm volatile("int3");
        krn_debug_printf("Probe: breakpoint returned\n");
    }
    if (has_word(cmdline, "ud2")) {
        krn_debug_printf("Probe: raising invalid opcode\n");
        asm volatile(".global probe_ud2\nprobe_ud2: ud2");
    }
    krn_debug_printf("Probe: ready\n");
    for (;;)
        cpu_hlt();
}
