// Report descriptors: a device's list of items that say what its reports
// hold, bit by bit. Global items (usage page, range, size and count of the
// values, report id) last until changed; local ones (usages) until the next
// main item, which for an input places count values of size bits each in
// the report of the current id. We look for absolute X and Y, and for a
// pointer's buttons or a touch screen's tip switch. A device may declare
// any count at all: only the values that can lie within a report's bytes,
// and that have a usage of their own, are looked at.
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
                  GLOBAL_REPORT_SIZE = 0x7, GLOBAL_REPORT_ID = 0x8, GLOBAL_REPORT_COUNT = 0x9,
                  GLOBAL_PUSH = 0xA, GLOBAL_POP = 0xB;
constexpr uint8_t LOCAL_USAGE = 0x0, LOCAL_USAGE_MIN = 0x1, LOCAL_USAGE_MAX = 0x2;

// Usages as page << 16 | id; a usage of four bytes is written so.
constexpr uint32_t USAGE_PAGE_SHIFT = 16;
constexpr uint32_t USAGE_X = 0x00010030;
constexpr uint32_t USAGE_Y = 0x00010031;
constexpr uint32_t USAGE_BUTTON_1 = 0x00090001;
constexpr uint32_t USAGE_TIP_SWITCH = 0x000D0042; // a finger or pen touches
constexpr int MAX_USAGES = 16;
constexpr int PUSH_DEPTH = 4;
constexpr uint32_t MAX_REPORT_ID = 255; // 0 is no id at all
constexpr int REPORT_IDS = 256;
constexpr uint32_t MAX_FIELD_BITS = 32; // the widest value read
constexpr uint8_t BUTTON_BITS = 8;      // of a run of buttons, the first few are enough
// Bits of a report that can hold values we read; and where offsets stop
// counting, far beyond it, so that no sum overflows.
constexpr uint32_t REPORT_BITS = USB_HID_REPORT_BYTES * 8;
constexpr uint32_t OFFSET_LIMIT = 0xFFFF;

struct globals {
    uint32_t usage_page;
    int32_t minimum, maximum;
    int maximum_bytes; // the size of the maximum's item, to read it unsigned if need be
    uint32_t report_size, report_count;
    uint8_t report_id;
};

struct parser {
    globals g;
    globals pushed[PUSH_DEPTH];
    int depth;
    uint16_t offsets[REPORT_IDS]; // bits into each input report so far
    uint32_t usages[MAX_USAGES];
    int usage_count;
    uint32_t usage_min, usage_max;
    bool have_range;
    bool report_ids;
    bool found_x, found_y;
    usb_hid_pointer_layout *out;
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
    return size == 4 ? value : p.g.usage_page << USAGE_PAGE_SHIFT | value;
}

// The usages a main item has of its own: the listed ones, then the range.
// Values beyond them take the last one, so they tell nothing new.
uint32_t range_length(const parser &p)
{
    if (!p.have_range || p.usage_max < p.usage_min)
        return 0;
    uint32_t span = p.usage_max - p.usage_min;
    return span < REPORT_BITS ? span + 1 : REPORT_BITS;
}

uint32_t usage_of(const parser &p, uint32_t i)
{
    uint32_t listed = static_cast<uint32_t>(p.usage_count);
    if (i < listed)
        return p.usages[i];
    uint32_t span = range_length(p);
    if (span) {
        uint32_t at = i - listed;
        return p.usage_min + (at < span ? at : span - 1);
    }
    return listed ? p.usages[listed - 1] : 0;
}

// A maximum that reads below the minimum was meant unsigned (0xFF, 0xFFFF).
int32_t true_maximum(const globals &g)
{
    if (g.maximum >= g.minimum || g.maximum_bytes >= 4)
        return g.maximum;
    uint32_t mask = g.maximum_bytes == 1 ? 0xFF : 0xFFFF;
    return static_cast<int32_t>(static_cast<uint32_t>(g.maximum) & mask);
}

void take_value(parser &p, uint32_t usage, const usb_hid_field &field, bool absolute,
                uint32_t values_left)
{
    usb_hid_pointer_layout &out = *p.out;
    if (usage == USAGE_X && absolute && !p.found_x) {
        out.x = field;
        p.found_x = true;
        // A Y seen first counts only if it is in the same report.
        if (p.found_y && out.y.report_id != field.report_id) {
            out.y = {};
            p.found_y = false;
        }
    } else if (usage == USAGE_Y && absolute && !p.found_y &&
               (!p.found_x || out.x.report_id == field.report_id)) {
        out.y = field;
        p.found_y = true;
    } else if (usage == USAGE_BUTTON_1 && out.buttons.size == 0) {
        out.buttons = field;
        uint32_t bits = field.size * values_left;
        out.buttons.size = static_cast<uint8_t>(bits < BUTTON_BITS ? bits : BUTTON_BITS);
    } else if (usage == USAGE_TIP_SWITCH && out.tip.size == 0) {
        out.tip = field;
        out.tip.size = 1;
    }
}

void take_input(parser &p, uint8_t flags)
{
    const globals &g = p.g;
    uint16_t &offset = p.offsets[g.report_id];
    uint64_t bits = uint64_t{g.report_size} * g.report_count;
    if (!(flags & INPUT_CONSTANT) && flags & INPUT_VARIABLE && g.report_size >= 1 &&
        g.report_size <= MAX_FIELD_BITS && offset < REPORT_BITS) {
        // Only so many values fit in what is left of a report, and only so
        // many have usages of their own.
        uint32_t count = g.report_count;
        uint32_t fit = (REPORT_BITS - offset) / g.report_size;
        uint32_t distinct = static_cast<uint32_t>(p.usage_count) + range_length(p) + 1;
        if (count > fit)
            count = fit;
        if (count > distinct)
            count = distinct;
        bool absolute = !(flags & INPUT_RELATIVE);
        int32_t maximum = true_maximum(g);
        for (uint32_t i = 0; i < count; i++) {
            usb_hid_field field = {static_cast<uint16_t>(offset + i * g.report_size),
                                   static_cast<uint8_t>(g.report_size), g.report_id, g.minimum,
                                   maximum};
            take_value(p, usage_of(p, i), field, absolute, g.report_count - i);
        }
    }
    uint64_t end = offset + bits;
    offset = static_cast<uint16_t>(end < OFFSET_LIMIT ? end : OFFSET_LIMIT);
}

// False when the item makes the descriptor untrustworthy.
bool take_global(parser &p, uint8_t tag, uint32_t value, int size)
{
    globals &g = p.g;
    switch (tag) {
    case GLOBAL_USAGE_PAGE: g.usage_page = value; break;
    case GLOBAL_LOGICAL_MIN: g.minimum = signed_value(value, size); break;
    case GLOBAL_LOGICAL_MAX:
        g.maximum = signed_value(value, size);
        g.maximum_bytes = size;
        break;
    case GLOBAL_REPORT_SIZE: g.report_size = value; break;
    case GLOBAL_REPORT_COUNT: g.report_count = value; break;
    case GLOBAL_REPORT_ID:
        if (value == 0 || value > MAX_REPORT_ID)
            return false;
        g.report_id = static_cast<uint8_t>(value);
        p.report_ids = true;
        break;
    case GLOBAL_PUSH:
        if (p.depth < PUSH_DEPTH)
            p.pushed[p.depth++] = g;
        break;
    case GLOBAL_POP:
        if (p.depth > 0)
            g = p.pushed[--p.depth];
        break;
    }
    return true;
}

void take_local(parser &p, uint8_t tag, uint32_t value, int size)
{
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

// A field we could never read, beyond the bytes a report brings.
bool readable(const usb_hid_field &f, bool report_ids)
{
    uint32_t bits = (USB_HID_REPORT_BYTES - (report_ids ? 1 : 0)) * 8;
    return f.size && uint32_t{f.offset} + f.size <= bits;
}

} // namespace

usb_hid_result usb_hid_parse_pointer(const uint8_t *descriptor, size_t length,
                                     usb_hid_pointer_layout *out)
{
    *out = {};
    parser p = {};
    p.out = out;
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
                take_input(p, static_cast<uint8_t>(value));
            p.usage_count = 0;
            p.have_range = false;
        } else if (type == TYPE_GLOBAL) {
            if (!take_global(p, tag, value, size)) {
                *out = {};
                return USB_HID_MALFORMED;
            }
        } else if (type == TYPE_LOCAL) {
            take_local(p, tag, value, size);
        }
    }
    out->report_ids = p.report_ids;
    if (!readable(out->buttons, p.report_ids))
        out->buttons = {};
    if (!readable(out->tip, p.report_ids))
        out->tip = {};
    // One report moves the pointer: X and Y come in it together.
    if (!p.found_x || !p.found_y || !readable(out->x, p.report_ids) ||
        !readable(out->y, p.report_ids)) {
        *out = {};
        return USB_HID_NO_POINTER;
    }
    return USB_HID_POINTER;
}
