// Report descriptors: a device's list of items that say what its reports
// hold, bit by bit. Global items (usage page, range, size and count of the
// values, report id) last until changed; local ones (usages) until the next
// main item, which for an input places count values of size bits each.
// We look for absolute X and Y and the buttons of a pointer.
#include "kernel/input/usb/usb_hid.h"

namespace {

// An item: a prefix byte with the data size in bits 0-1 (0, 1, 2 or 4
// bytes, the last coded as 3), the type in bits 2-3 and the tag in bits 4-7.
constexpr uint8_t ITEM_SIZE = 0x03;
constexpr uint8_t ITEM_SIZE_FOUR = 3;
constexpr uint8_t ITEM_TYPE_SHIFT = 2, ITEM_TYPE = 0x03;
constexpr uint8_t ITEM_TAG_SHIFT = 4;
constexpr uint8_t ITEM_LONG = 0xFE;      // a size byte and a tag byte follow, then the data
constexpr size_t LONG_ITEM_HEADER = 3;   // the prefix, the size and the tag
constexpr uint8_t TYPE_MAIN = 0, TYPE_GLOBAL = 1, TYPE_LOCAL = 2;
constexpr uint8_t MAIN_INPUT = 0x8;
constexpr uint8_t INPUT_CONSTANT = 0x01; // padding
constexpr uint8_t INPUT_VARIABLE = 0x02; // one value per usage (not an array of usages)
constexpr uint8_t INPUT_RELATIVE = 0x04;
constexpr uint8_t GLOBAL_USAGE_PAGE = 0x0, GLOBAL_LOGICAL_MIN = 0x1, GLOBAL_LOGICAL_MAX = 0x2,
                  GLOBAL_REPORT_SIZE = 0x7, GLOBAL_REPORT_ID = 0x8, GLOBAL_REPORT_COUNT = 0x9;
constexpr uint8_t LOCAL_USAGE = 0x0, LOCAL_USAGE_MIN = 0x1, LOCAL_USAGE_MAX = 0x2;

// Usages as page << 16 | id; a usage of four bytes is written so.
constexpr uint32_t USAGE_PAGE_SHIFT = 16;
constexpr uint32_t USAGE_X = 0x00010030;
constexpr uint32_t USAGE_Y = 0x00010031;
constexpr uint32_t USAGE_BUTTON_1 = 0x00090001;
constexpr int MAX_USAGES = 16;

// A maximum of two bytes that reads negative was meant unsigned (0xFFFF).
constexpr uint32_t UNSIGNED_16 = 0xFFFF;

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
    return size == 4 ? value : p.usage_page << USAGE_PAGE_SHIFT | value;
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
            int32_t maximum = p.maximum < p.minimum ? static_cast<int32_t>(p.maximum & UNSIGNED_16)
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
            i += LONG_ITEM_HEADER + descriptor[i + 1];
            continue;
        }
        int size = prefix & ITEM_SIZE;
        if (size == ITEM_SIZE_FOUR)
            size = 4;
        if (i + 1 + size > length)
            break;
        uint32_t value = item_value(descriptor + i + 1, size);
        uint8_t type = prefix >> ITEM_TYPE_SHIFT & ITEM_TYPE, tag = prefix >> ITEM_TAG_SHIFT;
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
