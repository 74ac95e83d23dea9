// The VGA colour table, loaded once the display is chosen, through the
// display's own slot: the DAC on an 8-bit display, the conversion table on a
// direct-colour one. Five entries get the desktop's own colours, then the
// other entries the window system draws with get theirs: not every VGA BIOS
// leaves the VGA default palette behind after a mode switch. Where nobody
// loaded a palette at all (a mode the system set itself, a direct-colour
// display), the rest of the VGA default follows, for the palette viewer to
// show. Without a display nothing is written.
#include "kernel/vga.h"

#include "kernel/debug.h"
#include "kernel/display/display.h"

namespace {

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

// The rest of the sixteen colours the system draws with, as the VGA
// default palette has them.
constexpr dac_entry standard_colors[] = {
    {0, 0, 0, 0},     // black
    {2, 0, 42, 0},    // green
    {3, 0, 42, 42},   // cyan
    {4, 42, 0, 0},    // red
    {6, 42, 21, 0},   // brown
    {7, 42, 42, 42},  // light grey
    {8, 21, 21, 21},  // dark grey
    {10, 21, 63, 21}, // light green
    {11, 21, 63, 63}, // light cyan
    {12, 63, 21, 21}, // light red
    {15, 63, 63, 63}, // white
};

constexpr int FIRST_DEFAULT = 16; // the entries below are the sixteen above
constexpr int COLORS = 256;

// Entries 16-255 of the VGA default palette: sixteen greys, then nine rings
// of 24 hues (blue, magenta, red, yellow, green, cyan and back) at three
// brightnesses and three saturations, then eight blacks.
struct default_palette {
    dac_entry entries[COLORS - FIRST_DEFAULT];

    consteval default_palette() : entries()
    {
        constexpr uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
        // The five steps from the weakest to the strongest component of a ring.
        constexpr uint8_t rings[9][5] = {
            {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
            {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
            {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
        };
        int n = 0;
        for (uint8_t grey : greys)
            entries[n++] = {0, grey, grey, grey};
        for (const auto &steps : rings)
            for (int hue = 0; hue < 24; hue++)
                entries[n++] = {0, steps[ring_step(hue + 16)], steps[ring_step(hue + 8)],
                                steps[ring_step(hue)]};
        while (n < COLORS - FIRST_DEFAULT)
            entries[n++] = {0, 0, 0, 0};
        for (int i = 0; i < n; i++)
            entries[i].index = static_cast<uint8_t>(FIRST_DEFAULT + i);
    }

    // Blue's step at a place on the ring of 24 (green's is 8 places on,
    // red's 16): full for 9 places, falling for 3, off for 9, rising for 3.
    static consteval int ring_step(int place)
    {
        place %= 24;
        if (place <= 4 || place >= 20)
            return 4;
        if (place < 8)
            return 8 - place;
        if (place <= 16)
            return 0;
        return place - 16;
    }
};

constexpr default_palette vga_default;

void write_entries(const dac_entry *entries, int count)
{
    for (int i = 0; i < count; i++)
        krn_display_output.set_color(entries[i].index, entries[i].red, entries[i].green,
                                     entries[i].blue);
}

} // namespace

void krn_vga_init()
{
    krn_debug_printf("Initializing video... ");
    krn_display_init();
    if (krn_display.source == KRN_DISPLAY_NONE) {
        krn_debug_printf("no usable framebuffer, running without a display\n");
        return;
    }
    write_entries(desktop_colors, sizeof desktop_colors / sizeof desktop_colors[0]);
    write_entries(standard_colors, sizeof standard_colors / sizeof standard_colors[0]);
    if (krn_display_output.needs_whole_palette)
        write_entries(vga_default.entries, COLORS - FIRST_DEFAULT);
    krn_debug_printf("ok\n");
}

void krn_vga_set_color(uint8_t index, uint32_t rgb)
{
    krn_display_output.set_color(index, (rgb >> 18) & 63, (rgb >> 10) & 63, (rgb >> 2) & 63);
}
