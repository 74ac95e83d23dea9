// Configuration descriptors as a device sends them, of any length: whatever
// the bytes, the reader stays within them, and what it chooses is what the
// driver may use: at most four interfaces, a hub alone, endpoints 1-15 each
// used once, packets of 1-1024 bytes and at most two bursts, boot keyboards
// before boot mice before the rest; what it finds nothing in or cannot
// trust chooses nothing.
#include "fuzz/fuzz.h"
#include "kernel/input/usb/usb_config.h"

namespace {

int rank(const usb_config_interface &i)
{
    return i.boot_kind == USB_HID_KEYBOARD ? 0 : i.boot_kind == USB_HID_MOUSE ? 1 : 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_timer timer;
    usb_config_choice c;
    usb_config_result result = usb_config_choose(data, size, &c);
    if (result != USB_CONFIG_FOUND) {
        FUZZ_CHECK(c.count == 0, "nothing found, yet %d interfaces chosen", c.count);
        return 0;
    }
    FUZZ_CHECK(size >= 9 && c.value == data[5], "the configuration's value is not its own");
    FUZZ_CHECK(c.count >= 1 && c.count <= USB_CONFIG_INTERFACES, "%d interfaces", c.count);
    FUZZ_CHECK(!c.interfaces[0].hub || c.count == 1, "a hub beside other interfaces");
    for (int i = 0; i < c.count; i++) {
        const usb_config_interface &f = c.interfaces[i];
        FUZZ_CHECK(f.endpoint >= 1 && f.endpoint <= 15, "endpoint %d", f.endpoint);
        FUZZ_CHECK(f.packet >= 1 && f.packet <= 1024, "a packet of %d bytes", f.packet);
        FUZZ_CHECK(f.bursts <= 2, "%d bursts", f.bursts);
        FUZZ_CHECK(f.hub == (i == 0 && c.interfaces[0].hub), "a hub among HID interfaces");
        for (int j = 0; j < i; j++) {
            FUZZ_CHECK(c.interfaces[j].endpoint != f.endpoint, "endpoint %d twice", f.endpoint);
            FUZZ_CHECK(c.interfaces[j].number != f.number, "interface %d twice", f.number);
            FUZZ_CHECK(rank(c.interfaces[j]) <= rank(f), "interface %d before a boot one", j);
        }
    }
    return 0;
}
