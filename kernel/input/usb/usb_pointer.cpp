// USB mice and tablets. A mouse in the boot protocol reports its buttons
// and a relative move in three fixed bytes; a tablet or a touch screen (an
// absolute pointer) speaks its own report protocol, whose layout its report
// descriptor gives. Both end in the PS/2 mouse's pointer logic; each device
// remembers what it holds down, so that it lets go of that when it goes.
#include "kernel/input/usb/usb_pointer.h"

#include "kernel/mouse.h"

namespace {

// The boot mouse report: buttons, then dx and dy as signed bytes, dy
// growing downward.
constexpr int BOOT_BUTTONS = 0, BOOT_DX = 1, BOOT_DY = 2;
constexpr uint8_t BOOT_LEFT = 0x01;
constexpr uint8_t BOOT_RIGHT = 0x02;
constexpr size_t BOOT_MOUSE_REPORT = 3;

// A tablet's buttons field: button 1 in the lowest bit.
constexpr uint32_t FIELD_PRIMARY = 0x01;
constexpr uint32_t FIELD_SECONDARY = 0x02;

constexpr uint32_t ABSOLUTE_MAX = 65535; // the pointer logic's scale
constexpr uint32_t BITS_MAX = 32;

// The field's bytes, low first, shifted down to its first bit: at most five
// of them hold 32 bits wherever they start. Bytes beyond the report read 0.
uint32_t bits_at(const uint8_t *report, size_t length, uint32_t offset, uint32_t size)
{
    if (size == 0)
        return 0;
    if (size > BITS_MAX)
        size = BITS_MAX;
    uint32_t first = offset / 8, shift = offset % 8;
    uint32_t bytes = (shift + size + 7) / 8;
    uint64_t value = 0;
    for (uint32_t i = 0; i < bytes && first + i < length; i++)
        value |= uint64_t{report[first + i]} << (8 * i);
    value >>= shift;
    return size == BITS_MAX ? static_cast<uint32_t>(value)
                            : static_cast<uint32_t>(value) & ((1u << size) - 1);
}

int32_t field_value(const usb_hid_field &f, const uint8_t *report, size_t length)
{
    uint32_t raw = bits_at(report, length, f.offset, f.size);
    // A field that can hold negative values is two's complement.
    if (f.minimum < 0 && f.size < BITS_MAX && raw >> (f.size - 1) & 1)
        return static_cast<int32_t>(raw | ~0u << f.size);
    return static_cast<int32_t>(raw);
}

// The device's range onto 0-65535, both ends included.
uint16_t scaled(const usb_hid_field &f, const uint8_t *report, size_t length)
{
    int64_t value = field_value(f, report, length);
    int64_t span = int64_t{f.maximum} - f.minimum;
    if (span <= 0)
        return 0;
    value -= f.minimum;
    if (value < 0)
        value = 0;
    if (value > span)
        value = span;
    return static_cast<uint16_t>(value * ABSOLUTE_MAX / span);
}

// Whether the field is in this report: a field of report 0 is in every
// report of a device without ids.
bool in_report(const usb_hid_field &f, uint8_t id)
{
    return f.size && f.report_id == id;
}

void press(usb_pointer *pointer, uint8_t held)
{
    pointer->held = held;
    int left = held & USB_POINTER_PRIMARY ? 1 : 0, right = held & USB_POINTER_SECONDARY ? 1 : 0;
    if (pointer->placed)
        krn_mouse_handle_absolute(pointer->x, pointer->y, left, right);
    else
        krn_mouse_handle_packet(0, 0, left, right);
}

} // namespace

void usb_pointer_mouse_report(usb_pointer *pointer, const uint8_t *report, size_t length)
{
    if (length < BOOT_MOUSE_REPORT)
        return;
    int dx = static_cast<int8_t>(report[BOOT_DX]);
    int dy = static_cast<int8_t>(report[BOOT_DY]);
    uint8_t buttons = report[BOOT_BUTTONS];
    pointer->held = (buttons & BOOT_LEFT ? USB_POINTER_PRIMARY : 0) |
                    (buttons & BOOT_RIGHT ? USB_POINTER_SECONDARY : 0);
    krn_mouse_handle_packet(dx, -dy, buttons & BOOT_LEFT ? 1 : 0, buttons & BOOT_RIGHT ? 1 : 0);
}

void usb_pointer_tablet_report(usb_pointer *pointer, const usb_hid_pointer_layout *layout,
                               const uint8_t *report, size_t length)
{
    uint8_t id = 0;
    if (layout->report_ids) {
        if (length < 1)
            return;
        id = report[0];
        report++;
        length--;
    }
    bool moves = in_report(layout->x, id);
    bool buttons = in_report(layout->buttons, id), tip = in_report(layout->tip, id);
    if (!moves && !buttons && !tip)
        return;
    if (moves) {
        pointer->x = scaled(layout->x, report, length);
        pointer->y = scaled(layout->y, report, length);
        pointer->placed = true;
    }
    uint8_t held = pointer->held;
    if (buttons || tip) {
        uint32_t field = buttons ? bits_at(report, length, layout->buttons.offset,
                                           layout->buttons.size)
                                 : 0;
        bool touching = tip && bits_at(report, length, layout->tip.offset, 1);
        held = (field & FIELD_PRIMARY || touching ? USB_POINTER_PRIMARY : 0) |
               (field & FIELD_SECONDARY ? USB_POINTER_SECONDARY : 0);
    }
    press(pointer, held);
}

// Where the pointer is now, which another device may have moved.
void usb_pointer_release(usb_pointer *pointer)
{
    if (!pointer->held)
        return;
    pointer->held = 0;
    krn_mouse_handle_packet(0, 0, 0, 0);
}
