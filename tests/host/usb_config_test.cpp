// Configuration descriptors read for the interface to serve: the keyboard of
// a composite device before its mouse, whatever their order; a pointer
// outside the boot protocol with its report descriptor's length; nothing
// from a device without a HID interrupt endpoint or from a cut descriptor.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/input/usb/usb_config.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes header(uint8_t value) { return {9, 2, 0, 0, 1, value, 0, 0xA0, 50}; }

bytes interface(uint8_t number, uint8_t cls, uint8_t subclass, uint8_t protocol)
{
    return {9, 4, number, 0, 1, cls, subclass, protocol, 0};
}

bytes hid(uint16_t report_length)
{
    return {9, 0x21, 0x11, 0x01, 0, 1, 0x22, static_cast<uint8_t>(report_length),
            static_cast<uint8_t>(report_length >> 8)};
}

bytes endpoint(uint8_t address, uint8_t attributes, uint16_t packet, uint8_t interval)
{
    return {7, 5, address, attributes, static_cast<uint8_t>(packet),
            static_cast<uint8_t>(packet >> 8), interval};
}

bytes join(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

bytes without_last(size_t count, bytes all)
{
    all.erase(all.end() - static_cast<long>(count), all.end());
    return all;
}

TEST(UsbConfig, ChoosesTheInterfaceToServe)
{
    struct row {
        const char *what;
        bytes descriptor;
        bool found;
        usb_config_choice choice;
    } rows[] = {
        {"a boot keyboard",
         join({header(1), interface(0, 3, 1, 1), hid(63), endpoint(0x81, 3, 8, 10)}), true,
         {1, 0, USB_HID_KEYBOARD, 1, 8, 10, 63}},
        {"a composite device: its keyboard before its mouse",
         join({header(2), interface(0, 3, 1, 2), hid(52), endpoint(0x81, 3, 4, 10),
               interface(1, 3, 1, 1), hid(63), endpoint(0x82, 3, 8, 4)}),
         true, {2, 1, USB_HID_KEYBOARD, 2, 8, 4, 63}},
        {"a tablet, no boot protocol: its report descriptor tells",
         join({header(1), interface(0, 3, 0, 0), hid(74), endpoint(0x81, 3, 8, 10)}), true,
         {1, 0, USB_HID_NONE, 1, 8, 10, 74}},
        {"a high-bandwidth packet size: its size alone",
         join({header(1), interface(0, 3, 1, 2), hid(52), endpoint(0x81, 3, 0x1840, 1)}), true,
         {1, 0, USB_HID_MOUSE, 1, 0x40, 1, 52}},
        {"an OUT endpoint and a bulk one do not serve",
         join({header(1), interface(0, 3, 1, 1), hid(63), endpoint(0x01, 3, 8, 10),
               endpoint(0x82, 2, 64, 0)}),
         false, {}},
        {"mass storage", join({header(1), interface(0, 8, 6, 0x50), endpoint(0x81, 2, 64, 0)}),
         false, {}},
        {"cut inside the endpoint",
         without_last(2, join({header(1), interface(0, 3, 1, 1), hid(63),
                               endpoint(0x81, 3, 8, 10)})),
         false, {}},
        {"a descriptor of length 0 ends the walk",
         join({header(1), bytes{0, 4}, interface(0, 3, 1, 1), hid(63), endpoint(0x81, 3, 8, 10)}),
         false, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        usb_config_choice choice;
        ASSERT_EQ(usb_config_choose(r.descriptor.data(), r.descriptor.size(), &choice), r.found);
        if (!r.found)
            continue;
        EXPECT_EQ(choice.value, r.choice.value);
        EXPECT_EQ(choice.interface, r.choice.interface);
        EXPECT_EQ(choice.boot_kind, r.choice.boot_kind);
        EXPECT_EQ(choice.endpoint, r.choice.endpoint);
        EXPECT_EQ(choice.packet, r.choice.packet);
        EXPECT_EQ(choice.interval, r.choice.interval);
        EXPECT_EQ(choice.report_length, r.choice.report_length);
    }
}

} // namespace
