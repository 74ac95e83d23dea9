// The 8-bit display's slots: palette indices are the display's own pixels,
// so a colour is set in the DAC and a picture is copied as it is.
#include "kernel/display/indexed.h"

#include "kernel/display/display.h"
#include "lib/cpu.h"
#include "lib/string.h"

namespace {

constexpr uint16_t DAC_WRITE_INDEX = 0x3C8; // entry the next data bytes go to
constexpr uint16_t DAC_DATA = 0x3C9;        // red, green, blue in turn, 6 bits each

} // namespace

// The DAC moves on to the next entry after the third byte, but every write
// here names its entry anyway.
void krn_indexed_set_color(uint8_t index, uint8_t red, uint8_t green, uint8_t blue)
{
    outb(index, DAC_WRITE_INDEX);
    outb(red, DAC_DATA);
    outb(green, DAC_DATA);
    outb(blue, DAC_DATA);
}

void krn_indexed_present(const uint8_t *picture, int x, int y, int width, int height)
{
    intptr_t pitch = krn_display.pitch;
    uint8_t *framebuffer = reinterpret_cast<uint8_t *>(uintptr_t{krn_display.framebuffer});
    copy_rows(framebuffer + y * pitch + x, pitch, picture + y * intptr_t{KRN_DISPLAY_WIDTH} + x,
              KRN_DISPLAY_WIDTH, width, height);
}
