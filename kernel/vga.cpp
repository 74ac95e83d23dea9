// The VGA colour table (DAC). The boot loader leaves the default 256-colour
// palette; five entries are changed at start-up to the colours the desktop
// is drawn with, the rest are used as they are.
#include "kernel/vga.h"

#include "kernel/debug.h"
#include "lib/cpu.h"

namespace {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8; // entry the next data bytes go to
constexpr uint16_t DAC_DATA = 0x3C9;        // red, green, blue in turn, 6 bits each

struct dac_entry {
    uint8_t index;
    uint8_t red, green, blue; // 0-63
};

constexpr dac_entry desktop_colors[] = {
    {1, 0, 8, 16},   // dark navy blue
    {5, 28, 0, 28},  // dark purple
    {9, 12, 25, 42}, // steel blue
    {13, 63, 0, 63}, // magenta
    {14, 63, 51, 0}, // golden yellow
};

// The DAC moves on to the next entry after the third byte, but every write
// here names its entry anyway.
void write_entry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    outb(index, DAC_WRITE_INDEX);
    outb(red, DAC_DATA);
    outb(green, DAC_DATA);
    outb(blue, DAC_DATA);
}

} // namespace

void krn_vga_init()
{
    krn_debug_printf("Initializing video... ");
    for (const dac_entry &e : desktop_colors)
        write_entry(e.index, e.red, e.green, e.blue);
    krn_debug_printf("ok\n");
}

void krn_vga_set_color(uint8_t index, uint32_t rgb)
{
    write_entry(index, (rgb >> 18) & 63, (rgb >> 10) & 63, (rgb >> 2) & 63);
}
