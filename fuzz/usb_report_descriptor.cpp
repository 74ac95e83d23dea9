// Report descriptors as a device sends them: whatever the bytes (counts and
// sizes of four billion, report ids out of range, items cut short), the
// reader stays within them and within the time bound, and a pointer it
// finds can be read: X and Y of 1 to 32 bits in the same report, every
// field it keeps within the bytes a report brings, ids only where reports
// carry them.
#include "fuzz/fuzz.h"
#include "kernel/input/usb/usb_hid.h"

namespace {

bool readable(const usb_hid_field &f, bool ids, unsigned most_bits)
{
    unsigned limit = (USB_HID_REPORT_BYTES - (ids ? 1 : 0)) * 8;
    return f.size == 0 ||
           (f.size <= most_bits && unsigned(f.offset) + f.size <= limit && (ids || !f.report_id));
}

bool empty(const usb_hid_field &f)
{
    return !f.size && !f.offset && !f.report_id && !f.minimum && !f.maximum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    usb_hid_pointer_layout l;
    usb_hid_result result = usb_hid_parse_pointer(data, size, &l);
    if (result != USB_HID_POINTER) {
        FUZZ_CHECK(empty(l.x) && empty(l.y) && empty(l.buttons) && empty(l.tip) && !l.report_ids,
                   "no pointer, yet a layout");
        return 0;
    }
    FUZZ_CHECK(l.x.size >= 1 && l.y.size >= 1, "X or Y of no bits");
    FUZZ_CHECK(l.x.report_id == l.y.report_id, "X in report %d, Y in %d", l.x.report_id,
               l.y.report_id);
    FUZZ_CHECK(readable(l.x, l.report_ids, 32) && readable(l.y, l.report_ids, 32),
               "X at %d (%d bits) or Y at %d (%d bits) cannot be read", l.x.offset, l.x.size,
               l.y.offset, l.y.size);
    FUZZ_CHECK(readable(l.buttons, l.report_ids, 8), "buttons at %d, %d bits", l.buttons.offset,
               l.buttons.size);
    FUZZ_CHECK(readable(l.tip, l.report_ids, 1), "a tip switch of %d bits", l.tip.size);
    return 0;
}
