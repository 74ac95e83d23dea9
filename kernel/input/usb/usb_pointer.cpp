// USB mice and tablets. A mouse in the boot protocol reports its buttons
// and a relative move in three fixed bytes; a tablet (an absolute pointer,
// as virtual machines offer) speaks its own report protocol, whose layout
// its report descriptor gives. Both end in the PS/2 mouse's pointer logic.
#include "kernel/mouse.h"
#include "kernel/input/usb/usb_hid.h"

namespace {

// The boot mouse report: buttons, then dx and dy as signed bytes, dy
// growing downward.
constexpr uint8_t BOOT_LEFT = 0x01;
constexpr uint8_t BOOT_RIGHT = 0x02;
constexpr size_t BOOT_MOUSE_REPORT = 3;

// Report descriptor items: a prefix byte with the data size (0, 1, 2 or 4
// bytes) in bits 0-1, the type in bits 2-3 and the tag in bits 4-7.
constexpr uint8_t ITEM_LONG = 0xFE; // a size byte and a tag byte follow
constexpr uint8_t TYPE_MAIN = 0, TYPE_GLOBAL = 1, TYPE_LOCAL = 2;
constexpr uint8_t MAIN_INPUT = 0x8;
constexpr uint8_t INPUT_CONSTANT = 0x01; // padding
constexpr uint8_t INPUT_VARIABLE = 0x02; // one value per usage (not an array of usages)
constexpr uint8_t INPUT_RELATIVE = 0x04;
constexpr uint8_t GLOBAL_USAGE_PAGE = 0x0, GLOBAL_LOGICAL_MIN = 0x1, GLOBAL_LOGICAL_MAX = 0x2,
                  GLOBAL_REPORT_SIZE = 0x7, GLOBAL_REPORT_ID = 0x8, GLOBAL_REPORT_COUNT = 0x9;
constexpr uint8_t LOCAL_USAGE = 0x0, LOCAL_USAGE_MIN = 0x1, LOCAL_USAGE_MAX = 0x2;

// Usages as page << 16 | id.
constexpr uint32_t USAGE_X = 0x00010030;
constexpr uint32_t USAGE_Y = 0x00010031;
constexpr uint32_t USAGE_BUTTON_1 = 0x00090001;
constexpr int MAX_USAGES = 16;

constexpr uint32_t ABSOLUTE_MAX = 65535; // the pointer logic's scale

struct parser {
    uint32_t usage_page;
    int32_t minimum, maximum;
    uint32_t report_size, report_count;
    uint8_t report_id;
    uint32_t offset; // bits into the current report
    uint32_t usages[MAX_USAGES];
    int usage_count;
    uint32_t usage_min, usage_max;
    bool have_range;
};

uint32_t item_value(const uint8_t *data, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; i++)
        value |= uint32_t{data[i]} << (8 * i);
    return value;
}

int32_t signed_value(uint32_t value, int size)
{
    if (size == 1)
        return static_cast<int8_t>(value);
    if (size == 2)
        return static_cast<int16_t>(value);
    return static_cast<int32_t>(value);
}

// A usage item of 4 bytes carries its page; a shorter one takes the current page.
uint32_t full_usage(const parser &p, uint32_t value, int size)
{
    return size == 4 ? value : p.usage_page << 16 | value;
}

uint32_t usage_of(const parser &p, uint32_t i)
{
    if (i < static_cast<uint32_t>(p.usage_count))
        return p.usages[i];
    if (p.have_range && p.usage_min + i <= p.usage_max)
        return p.usage_min + i;
    return p.usage_count ? p.usages[p.usage_count - 1] : 0;
}

void take_input(parser &p, uint8_t flags, usb_hid_pointer_layout *out, bool *found_x, bool *found_y)
{
    if (!(flags & INPUT_CONSTANT) && flags & INPUT_VARIABLE) {
        for (uint32_t i = 0; i < p.report_count; i++) {
            uint32_t usage = usage_of(p, i);
            // A maximum that reads negative was meant unsigned (0xFFFF in two bytes).
            int32_t maximum = p.maximum < p.minimum ? static_cast<int32_t>(p.maximum & 0xFFFF)
                                                    : p.maximum;
            usb_hid_field field = {static_cast<uint16_t>(p.offset + i * p.report_size),
                                   static_cast<uint8_t>(p.report_size), p.minimum, maximum};
            bool absolute = !(flags & INPUT_RELATIVE);
            if (usage == USAGE_X && absolute && !*found_x) {
                out->x = field;
                out->report_id = p.report_id;
                *found_x = true;
            } else if (usage == USAGE_Y && absolute && !*found_y) {
                out->y = field;
                *found_y = true;
            } else if (usage == USAGE_BUTTON_1 && out->buttons.size == 0) {
                out->buttons = field;
                out->buttons.size = static_cast<uint8_t>(p.report_size * (p.report_count - i));
            }
        }
    }
    p.offset += p.report_size * p.report_count;
}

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

bool usb_hid_parse_pointer(const uint8_t *descriptor, size_t length, usb_hid_pointer_layout *out)
{
    *out = {};
    parser p = {};
    bool found_x = false, found_y = false;
    size_t i = 0;
    while (i < length) {
        uint8_t prefix = descriptor[i];
        if (prefix == ITEM_LONG) {
            if (i + 1 >= length)
                break;
            i += 3 + descriptor[i + 1];
            continue;
        }
        int size = prefix & 3;
        if (size == 3)
            size = 4;
        if (i + 1 + size > length)
            break;
        uint32_t value = item_value(descriptor + i + 1, size);
        uint8_t type = prefix >> 2 & 3, tag = prefix >> 4;
        i += 1 + size;
        if (type == TYPE_MAIN) {
            if (tag == MAIN_INPUT)
                take_input(p, static_cast<uint8_t>(value), out, &found_x, &found_y);
            p.usage_count = 0;
            p.have_range = false;
        } else if (type == TYPE_GLOBAL) {
            switch (tag) {
            case GLOBAL_USAGE_PAGE: p.usage_page = value; break;
            case GLOBAL_LOGICAL_MIN: p.minimum = signed_value(value, size); break;
            case GLOBAL_LOGICAL_MAX: p.maximum = signed_value(value, size); break;
            case GLOBAL_REPORT_SIZE: p.report_size = value; break;
            case GLOBAL_REPORT_COUNT: p.report_count = value; break;
            case GLOBAL_REPORT_ID:
                // Each report has its own layout, after its id byte.
                p.report_id = static_cast<uint8_t>(value);
                p.offset = 0;
                break;
            }
        } else if (type == TYPE_LOCAL) {
            switch (tag) {
            case LOCAL_USAGE:
                if (p.usage_count < MAX_USAGES)
                    p.usages[p.usage_count++] = full_usage(p, value, size);
                break;
            case LOCAL_USAGE_MIN:
                p.usage_min = full_usage(p, value, size);
                p.have_range = true;
                break;
            case LOCAL_USAGE_MAX: p.usage_max = full_usage(p, value, size); break;
            }
        }
    }
    // The report id of X must also be Y's: one report moves the pointer.
    return found_x && found_y && out->x.size && out->y.size;
}

void usb_hid_mouse_report(const uint8_t *report, size_t length)
{
    if (length < BOOT_MOUSE_REPORT)
        return;
    int dx = static_cast<int8_t>(report[1]);
    int dy = static_cast<int8_t>(report[2]);
    krn_mouse_handle_packet(dx, -dy, report[0] & BOOT_LEFT ? 1 : 0, report[0] & BOOT_RIGHT ? 1 : 0);
}

void usb_hid_tablet_report(const usb_hid_pointer_layout *layout, const uint8_t *report,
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
                              buttons & 1 ? 1 : 0, buttons & 2 ? 1 : 0);
}
