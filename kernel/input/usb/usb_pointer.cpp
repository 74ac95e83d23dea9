// USB mice and tablets. A mouse in the boot protocol reports its buttons
// and a relative move in three fixed bytes; a tablet (an absolute pointer,
// as virtual machines offer) speaks its own report protocol, whose layout
// its report descriptor gives. Both end in the PS/2 mouse's pointer logic.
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
constexpr uint32_t TABLET_PRIMARY = 0x01;
constexpr uint32_t TABLET_SECONDARY = 0x02;

constexpr uint32_t ABSOLUTE_MAX = 65535; // the pointer logic's scale

uint32_t bits_at(const uint8_t *report, size_t length, uint32_t offset, uint32_t size)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < size && i < 32; i++) {
        uint32_t bit = offset + i;
        if (bit / 8 < length && report[bit / 8] >> (bit % 8) & 1)
            value |= 1u << i;
    }
    return value;
}

int32_t field_value(const usb_hid_field &f, const uint8_t *report, size_t length)
{
    uint32_t raw = bits_at(report, length, f.offset, f.size);
    // A field that can hold negative values is two's complement.
    if (f.minimum < 0 && f.size < 32 && raw >> (f.size - 1) & 1)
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

} // namespace

void usb_pointer_mouse_report(const uint8_t *report, size_t length)
{
    if (length < BOOT_MOUSE_REPORT)
        return;
    int dx = static_cast<int8_t>(report[BOOT_DX]);
    int dy = static_cast<int8_t>(report[BOOT_DY]);
    uint8_t buttons = report[BOOT_BUTTONS];
    krn_mouse_handle_packet(dx, -dy, buttons & BOOT_LEFT ? 1 : 0, buttons & BOOT_RIGHT ? 1 : 0);
}

void usb_pointer_tablet_report(const usb_hid_pointer_layout *layout, const uint8_t *report,
                               size_t length)
{
    if (layout->report_id) {
        if (length < 1 || report[0] != layout->report_id)
            return;
        report++;
        length--;
    }
    uint32_t buttons = layout->buttons.size ? bits_at(report, length, layout->buttons.offset,
                                                      layout->buttons.size)
                                            : 0;
    krn_mouse_handle_absolute(scaled(layout->x, report, length), scaled(layout->y, report, length),
                              buttons & TABLET_PRIMARY ? 1 : 0, buttons & TABLET_SECONDARY ? 1 : 0);
}
