// The Bochs-compatible display registers: an index written to one port
// selects a 16-bit register that the other port reads and writes. A mode is
// set with the extended modes off, then switched on with the linear
// framebuffer; reading it back tells whether the display took it.
#include "kernel/display/vbe.h"

#include "lib/cpu.h"

namespace {

constexpr uint16_t VBE_INDEX = 0x1CE; // which register the data port reaches
constexpr uint16_t VBE_DATA = 0x1CF;  // that register, 16 bits

constexpr uint16_t REG_ID = 0;         // interface version
constexpr uint16_t REG_XRES = 1;       // width in pixels
constexpr uint16_t REG_YRES = 2;       // height in pixels
constexpr uint16_t REG_BPP = 3;        // bits per pixel
constexpr uint16_t REG_ENABLE = 4;     // the bits below
constexpr uint16_t REG_VIRT_WIDTH = 6; // pixels per line in memory
constexpr uint16_t REG_X_OFFSET = 8;   // shown part of the virtual screen
constexpr uint16_t REG_Y_OFFSET = 9;

constexpr uint16_t ENABLE_ON = 0x01;  // extended modes on (off: plain VGA)
constexpr uint16_t ENABLE_LFB = 0x40; // the linear framebuffer, not banks

constexpr uint16_t ID_FIRST = 0xB0C0; // the versions this system knows
constexpr uint16_t ID_LAST = 0xB0C5;

// The VGA attribute controller: a mode switch may leave the screen blanked
// until the palette address source bit is set again, which takes a read of
// the status port first to put the controller's flip-flop at its index.
constexpr uint16_t VGA_INPUT_STATUS = 0x3DA;
constexpr uint16_t VGA_ATTRIBUTE = 0x3C0;
constexpr uint8_t ATTRIBUTE_SHOW = 0x20; // palette address source: the screen is shown

uint16_t read_register(uint16_t index)
{
    outw(index, VBE_INDEX);
    return inw(VBE_DATA);
}

void write_register(uint16_t index, uint16_t value)
{
    outw(index, VBE_INDEX);
    outw(value, VBE_DATA);
}

} // namespace

uint16_t krn_vbe_probe()
{
    uint16_t id = read_register(REG_ID);
    return id >= ID_FIRST && id <= ID_LAST ? id : 0;
}

int krn_vbe_set_mode(uint16_t width, uint16_t height, uint8_t bpp, uint32_t *pitch)
{
    write_register(REG_ENABLE, 0);
    write_register(REG_XRES, width);
    write_register(REG_YRES, height);
    write_register(REG_BPP, bpp);
    write_register(REG_ENABLE, ENABLE_ON | ENABLE_LFB);
    write_register(REG_X_OFFSET, 0);
    write_register(REG_Y_OFFSET, 0);

    uint16_t enabled = read_register(REG_ENABLE);
    uint16_t line = read_register(REG_VIRT_WIDTH);
    if (read_register(REG_XRES) != width || read_register(REG_YRES) != height ||
        read_register(REG_BPP) != bpp || (enabled & (ENABLE_ON | ENABLE_LFB)) != (ENABLE_ON | ENABLE_LFB) ||
        line < width) {
        write_register(REG_ENABLE, 0);
        return -1;
    }
    inb(VGA_INPUT_STATUS);
    outb(ATTRIBUTE_SHOW, VGA_ATTRIBUTE);
    *pitch = uint32_t{line} * bpp / 8;
    return 0;
}
