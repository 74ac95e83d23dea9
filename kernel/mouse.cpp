// The pointer: decoders for the PS/2 mouse's 3-byte packets and for the
// 3-byte serial mouse protocol feed one packet routine, which moves an
// absolute position within the screen and chooses at most one event.
// Only interrupt handlers call in here.
#include "kernel/mouse.h"

#include "kernel/display/display.h"
#include "kernel/event.h"
#include "kernel/input/input_queue.h"

namespace {

// The position may reach one beyond the last column and row.
constexpr int POINTER_MAX_X = 800;
constexpr int POINTER_MAX_Y = 600;

// PS/2 packet, first byte; the second and third hold the low 8 bits of dx
// and dy.
constexpr uint8_t PS2_LEFT = 0x01;
constexpr uint8_t PS2_RIGHT = 0x02;
constexpr uint8_t PS2_ALWAYS_SET = 0x08; // our only hint where a packet starts
constexpr uint8_t PS2_X_SIGN = 0x10;   // the deltas are 9-bit two's complement,
constexpr uint8_t PS2_Y_SIGN = 0x20;   // their sign bits here
constexpr int PS2_SIGN_WEIGHT = 256;   // what a set sign bit subtracts
constexpr uint8_t PS2_OVERFLOW = 0xC0; // X (bit 6) or Y (bit 7) overflowed: the deltas are junk

// Serial packet of 7-bit bytes, first byte; the second and third hold the
// low 6 bits of dx and dy. Here dy grows downward.
constexpr uint8_t UART_FIRST = 0x40; // set in a packet's first byte only
constexpr uint8_t UART_LEFT = 0x20;
constexpr uint8_t UART_RIGHT = 0x10;
constexpr uint8_t UART_DY_HIGH = 0x0C; // bits 7-6 of dy, at bits 3-2
constexpr uint8_t UART_DX_HIGH = 0x03; // bits 7-6 of dx, at bits 1-0
constexpr uint8_t UART_LOW = 0x3F;     // bits 5-0 of dx or dy

constexpr uint8_t PACKET_SIZE = 3;

struct packet {
    uint8_t p[PACKET_SIZE];
    uint8_t cycle; // index of the next byte
};

packet ps2_packet;
packet uart_packet;

// A step may be any 32-bit value (the VMware interface's relative reports
// carry whole words), so the sum is taken wide before it is cut to the
// screen.
int moved(int position, int64_t step, int max)
{
    int64_t to = position + step;
    return to < 0 ? 0 : to > max ? max : static_cast<int>(to);
}

} // namespace

krn_mouse_state mouse_state = {POINTER_MAX_X / 2, POINTER_MAX_Y / 2, 0, 0};

namespace {

// True when the byte completes a packet whose deltas are good.
bool collect_ps2(uint8_t byte)
{
    packet &pk = ps2_packet;
    if (pk.cycle == 0) {
        if (byte & PS2_ALWAYS_SET)
            pk.p[pk.cycle++] = byte;
        return false;
    }
    pk.p[pk.cycle++] = byte;
    if (pk.cycle < PACKET_SIZE)
        return false;
    pk.cycle = 0;
    return !(pk.p[0] & PS2_OVERFLOW);
}

} // namespace

void krn_mouse_handle_ps2_data(uint8_t byte)
{
    if (!collect_ps2(byte))
        return;
    const packet &pk = ps2_packet;
    int dx = pk.p[1] - (pk.p[0] & PS2_X_SIGN ? PS2_SIGN_WEIGHT : 0);
    int dy = pk.p[2] - (pk.p[0] & PS2_Y_SIGN ? PS2_SIGN_WEIGHT : 0);
    krn_mouse_handle_packet(dx, dy, pk.p[0] & PS2_LEFT ? 1 : 0, pk.p[0] & PS2_RIGHT ? 1 : 0);
}

void krn_mouse_skip_ps2_data(uint8_t byte)
{
    collect_ps2(byte);
}

// A first byte restarts the packet wherever we were, so a lost byte costs
// one packet at most.
void krn_mouse_handle_uart_data(uint8_t byte)
{
    packet &pk = uart_packet;
    if (byte & UART_FIRST)
        pk.cycle = 0;
    else if (pk.cycle == 0)
        return;
    pk.p[pk.cycle++] = byte;
    if (pk.cycle < PACKET_SIZE)
        return;
    pk.cycle = 0;
    int8_t dx = static_cast<int8_t>((pk.p[0] & UART_DX_HIGH) << 6 | (pk.p[1] & UART_LOW));
    int8_t dy = static_cast<int8_t>((pk.p[0] & UART_DY_HIGH) << 4 | (pk.p[2] & UART_LOW));
    krn_mouse_handle_packet(dx, -dy, pk.p[0] & UART_LEFT ? 1 : 0, pk.p[0] & UART_RIGHT ? 1 : 0);
}

namespace {

// A button change outranks a move and carries the new position; releasing
// the secondary button tells nothing. The event goes through input's queue,
// which keeps every button change the event queue cannot take yet.
void report(int x, int y, int left, int right)
{
    krn_event_type type = KRN_EVENT_NONE;
    if (left && !mouse_state.left)
        type = KRN_EVENT_POINTER_DOWN;
    else if (!left && mouse_state.left)
        type = KRN_EVENT_POINTER_UP;
    else if (right && !mouse_state.right)
        type = KRN_EVENT_POINTER_ALT;
    else if (x != mouse_state.x || y != mouse_state.y)
        type = KRN_EVENT_POINTER_MOVE;
    if (type != KRN_EVENT_NONE)
        krn_input_queue_push(type, static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x));

    mouse_state.x = static_cast<int16_t>(x);
    mouse_state.y = static_cast<int16_t>(y);
    mouse_state.left = left ? 1 : 0;
    mouse_state.right = right ? 1 : 0;
}

constexpr uint32_t ABSOLUTE_RANGE = 65535;

// The host's pixel p of a screen `pixels` wide comes as p * 65535 / pixels,
// rounded down, as QEMU's windows, its VNC server and its USB tablet encode
// it (the VMware interface doubles QEMU's 0-32767). Its exact inverse is the
// smallest pixel with that value, rounding up: every pixel comes back as
// itself, the last column and row included; the value of the far edge
// itself, which no pixel has, is the last pixel.
int scale_absolute(uint16_t value, uint32_t pixels)
{
    uint64_t pixel = (uint64_t{value} * pixels + ABSOLUTE_RANGE - 1) / ABSOLUTE_RANGE;
    return static_cast<int>(pixel < pixels ? pixel : pixels - 1);
}

// 0 to 65535 across the whole display, then onto the desktop where it
// stands on it, so that the pointer lands under the hand; beyond the
// desktop's edges, its nearest pixel. Without a display, across the desktop.
int absolute_to_desktop(uint16_t value, uint32_t display_pixels, uint32_t origin,
                        uint32_t scale, int desktop_pixels)
{
    if (display_pixels == 0)
        return scale_absolute(value, static_cast<uint32_t>(desktop_pixels));
    uint32_t at = static_cast<uint32_t>(scale_absolute(value, display_pixels));
    if (at < origin)
        return 0;
    uint32_t pixel = (at - origin) / scale;
    return pixel < static_cast<uint32_t>(desktop_pixels) ? static_cast<int>(pixel)
                                                         : desktop_pixels - 1;
}

} // namespace

void krn_mouse_handle_packet(int dx, int dy, int left, int right)
{
    report(moved(mouse_state.x, dx, POINTER_MAX_X),
           moved(mouse_state.y, -int64_t{dy}, POINTER_MAX_Y), // rows grow downward
           left, right);
}

void krn_mouse_handle_absolute(uint16_t x, uint16_t y, int left, int right)
{
    report(absolute_to_desktop(x, krn_display.width, krn_display.origin_x, krn_display.scale,
                               POINTER_MAX_X),
           absolute_to_desktop(y, krn_display.height, krn_display.origin_y, krn_display.scale,
                               POINTER_MAX_Y),
           left, right);
}
