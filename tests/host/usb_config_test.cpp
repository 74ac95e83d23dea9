// Configuration descriptors read for the interfaces to serve: every HID
// interface of a composite device, boot keyboards and mice first; a pointer
// outside the boot protocol with its report descriptor's length; a hub and
// its setting with a translator per port; nothing from a device without a
// HID interrupt endpoint; and every way a descriptor can lie about itself.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/input/usb/usb_config.h"

namespace {

using bytes = std::vector<uint8_t>;

// Nine bytes, the endpoint count fixed at 1 whatever endpoints the caller puts after it.
// `alternate` lands at index 3 and defaults to 0, the first setting. Giving the same number again
// with alternate 1 describes another setting of that interface, which is how the hub row comes to
// expect a `multi_tt_setting` of 1.
bytes interface(uint8_t number, uint8_t cls, uint8_t subclass, uint8_t protocol,
                uint8_t alternate = 0)
{
    return {9, 4, number, alternate, 1, cls, subclass, protocol, 0};
}

// Nine bytes naming one report descriptor (type 0x22) and its length. The descriptor itself is not
// built here, since the reader under test only takes the length from these bytes.
bytes hid(uint16_t report_length)
{
    // The length goes low byte first into indexes 7 and 8: 63 becomes 0x3F, 0x00.
    return {9, 0x21, 0x11, 0x01, 0, 1, 0x22, static_cast<uint8_t>(report_length),
            static_cast<uint8_t>(report_length >> 8)};
}

// Bit 7 of `address` marks an IN endpoint and the low bits its number, so 0x81 is expected back as
// endpoint 1. Attributes 3 means interrupt, 2 bulk. `packet` is the raw 16-bit field: bits 0 to 10
// hold the size, bits 11 and 12 the extra bursts. So 0x1040 is 0x40 bytes with 2 bursts more, and
// 0x1808 is 8 bytes with 3.
bytes endpoint(uint8_t address, uint8_t attributes, uint16_t packet, uint8_t interval)
{
    return {7, 5, address, attributes, static_cast<uint8_t>(packet),
            static_cast<uint8_t>(packet >> 8), interval};
}

// A configuration descriptor whose total length is what follows it and itself.
bytes config(uint8_t value, std::initializer_list<bytes> parts)
{
    // Indexes 2 and 3 stay 0 until the parts are in. The interface count at index 4 remains 1
    // however many interfaces follow, so the rows with several pass only if the reader walks the
    // descriptors instead of trusting that count.
    bytes all = {9, 2, 0, 0, 1, value, 0, 0xA0, 50};
    for (const bytes &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    // Has to come after the loop, when the size is final. The total is stored low byte first.
    all[2] = static_cast<uint8_t>(all.size());
    all[3] = static_cast<uint8_t>(all.size() >> 8);
    return all;
}

// Shortens the bytes but leaves the total length in the header as it was: `without_last(2,
// keyboard)` is 32 bytes that still claim 34, like a transfer that ended early. `count` must not
// exceed the size.
bytes without_last(size_t count, bytes all)
{
    all.erase(all.end() - static_cast<long>(count), all.end());
    return all;
}

// Overwrites one byte to make a single lie. `all` is taken by value, so the shared `keyboard`
// stays intact for the other rows. `at` must lie inside the bytes, as nothing checks it.
bytes with(bytes all, size_t at, uint8_t value)
{
    all[at] = value;
    return all;
}

// 34 bytes: header at 0, interface at 9, HID descriptor at 18, endpoint at 27. The rows that patch
// it by index depend on this layout: `with(keyboard, 27, 9)` makes the endpoint end at 36, past
// the total of 34.
const bytes keyboard = config(1, {interface(0, 3, 1, 1), hid(63), endpoint(0x81, 3, 8, 10)});

using choice = usb_config_interface;
// The values stand in the order in which the loop below compares the fields: number, hub,
// multi_tt_setting, boot_kind, endpoint, packet, bursts, interval, report_length.
constexpr choice KEYBOARD_0 = {0, false, 0, USB_HID_KEYBOARD, 1, 8, 0, 10, 63};

TEST(UsbConfig, ChoosesTheInterfacesToServe)
{
    // `interfaces` lists what is expected in order of preference, not of appearance: keyboard,
    // mouse, then the others as they come. It stays empty for any result but USB_CONFIG_FOUND.
    struct row {
        const char *what;
        bytes descriptor;
        usb_config_result result;
        std::vector<choice> interfaces;
    } rows[] = {
        {"a boot keyboard", keyboard, USB_CONFIG_FOUND, {KEYBOARD_0}},
        {"a receiver: its keyboard and its mouse, the keyboard first",
         config(2, {interface(0, 3, 1, 2), hid(52), endpoint(0x81, 3, 4, 10),
                    interface(1, 3, 1, 1), hid(63), endpoint(0x82, 3, 8, 4)}),
         USB_CONFIG_FOUND,
         {{1, false, 0, USB_HID_KEYBOARD, 2, 8, 0, 4, 63},
          {0, false, 0, USB_HID_MOUSE, 1, 4, 0, 10, 52}}},
        {"a gaming mouse with a keyboard and a vendor interface",
         config(1, {interface(0, 3, 1, 2), hid(60), endpoint(0x81, 3, 8, 1),
                    interface(1, 3, 0, 0), hid(30), endpoint(0x82, 3, 20, 1),
                    interface(2, 3, 1, 1), hid(63), endpoint(0x83, 3, 8, 1)}),
         USB_CONFIG_FOUND,
         {{2, false, 0, USB_HID_KEYBOARD, 3, 8, 0, 1, 63},
          {0, false, 0, USB_HID_MOUSE, 1, 8, 0, 1, 60},
          {1, false, 0, USB_HID_NONE, 2, 20, 0, 1, 30}}},
        {"six HID interfaces: the boot ones first, four in all",
         config(1, {interface(0, 3, 0, 0), hid(10), endpoint(0x81, 3, 8, 1),
                    interface(1, 3, 0, 0), hid(11), endpoint(0x82, 3, 8, 1),
                    interface(2, 3, 0, 0), hid(12), endpoint(0x83, 3, 8, 1),
                    interface(3, 3, 0, 0), hid(13), endpoint(0x84, 3, 8, 1),
                    interface(4, 3, 1, 2), hid(14), endpoint(0x85, 3, 8, 1),
                    interface(5, 3, 1, 1), hid(15), endpoint(0x86, 3, 8, 1)}),
         USB_CONFIG_FOUND,
         {{5, false, 0, USB_HID_KEYBOARD, 6, 8, 0, 1, 15},
          {4, false, 0, USB_HID_MOUSE, 5, 8, 0, 1, 14},
          {0, false, 0, USB_HID_NONE, 1, 8, 0, 1, 10},
          {1, false, 0, USB_HID_NONE, 2, 8, 0, 1, 11}}},
        {"a tablet, no boot protocol: its report descriptor tells",
         config(1, {interface(0, 3, 0, 0), hid(74), endpoint(0x81, 3, 8, 10)}), USB_CONFIG_FOUND,
         {{0, false, 0, USB_HID_NONE, 1, 8, 0, 10, 74}}},
        {"a high-bandwidth endpoint: its size and its bursts",
         config(1, {interface(0, 3, 1, 2), hid(52), endpoint(0x81, 3, 0x1040, 1)}),
         USB_CONFIG_FOUND, {{0, false, 0, USB_HID_MOUSE, 1, 0x40, 2, 1, 52}}},
        {"a packet size of 0 is read as 8",
         config(1, {interface(0, 3, 1, 2), hid(52), endpoint(0x81, 3, 0, 10)}), USB_CONFIG_FOUND,
         {{0, false, 0, USB_HID_MOUSE, 1, 8, 0, 10, 52}}},
        {"a second setting of a HID interface is not another interface",
         config(1, {interface(0, 3, 1, 1), hid(63), endpoint(0x81, 3, 8, 10),
                    interface(0, 3, 1, 2, 1), hid(52), endpoint(0x82, 3, 4, 10)}),
         USB_CONFIG_FOUND, {KEYBOARD_0}},
        {"two interfaces on one endpoint: the first keeps it",
         config(1, {interface(0, 3, 1, 1), hid(63), endpoint(0x81, 3, 8, 10),
                    interface(1, 3, 1, 2), hid(52), endpoint(0x81, 3, 4, 10)}),
         USB_CONFIG_FOUND, {KEYBOARD_0}},
        {"a hub with a translator per port in its second setting",
         config(1, {interface(0, 9, 0, 1), endpoint(0x81, 3, 1, 12), interface(0, 9, 0, 2, 1),
                    endpoint(0x81, 3, 1, 12)}),
         USB_CONFIG_FOUND, {{0, true, 1, USB_HID_NONE, 1, 1, 0, 12, 0}}},
        {"a hub's interface alone, whatever else it offers",
         config(1, {interface(0, 3, 1, 1), hid(63), endpoint(0x82, 3, 8, 10),
                    interface(1, 9, 0, 0), endpoint(0x81, 3, 1, 255)}),
         USB_CONFIG_FOUND, {{1, true, 0, USB_HID_NONE, 1, 1, 0, 255, 0}}},
        {"an OUT endpoint and a bulk one do not serve",
         config(1, {interface(0, 3, 1, 1), hid(63), endpoint(0x01, 3, 8, 10),
                    endpoint(0x82, 2, 64, 0)}),
         USB_CONFIG_NOTHING, {}},
        {"mass storage", config(1, {interface(0, 8, 6, 0x50), endpoint(0x81, 2, 64, 0)}),
         USB_CONFIG_NOTHING, {}},
        {"cut off inside the endpoint by what was received: nothing, and no lie",
         without_last(2, keyboard), USB_CONFIG_NOTHING, {}},
        // The lies.
        {"a descriptor of length 0", config(1, {bytes{0, 4}, interface(0, 3, 1, 1)}),
         USB_CONFIG_MALFORMED, {}},
        {"a descriptor of length 1", config(1, {bytes{1, 4}, interface(0, 3, 1, 1)}),
         USB_CONFIG_MALFORMED, {}},
        {"a descriptor running past the total length", with(keyboard, 27, 9),
         USB_CONFIG_MALFORMED, {}},
        {"a total length shorter than the header", with(keyboard, 2, 5), USB_CONFIG_MALFORMED, {}},
        {"a header that is no configuration", with(keyboard, 1, 1), USB_CONFIG_MALFORMED, {}},
        {"a header shorter than a header", with(keyboard, 0, 4), USB_CONFIG_MALFORMED, {}},
        {"fewer bytes than a header", bytes{9, 2, 9, 0}, USB_CONFIG_MALFORMED, {}},
        {"an interrupt endpoint 0",
         config(1, {interface(0, 3, 1, 1), hid(63), endpoint(0x80, 3, 8, 10)}),
         USB_CONFIG_MALFORMED, {}},
        {"a packet larger than USB allows",
         config(1, {interface(0, 3, 1, 1), hid(63), endpoint(0x81, 3, 1100, 10)}),
         USB_CONFIG_MALFORMED, {}},
        {"three bursts more, which USB does not have",
         config(1, {interface(0, 3, 1, 1), hid(63), endpoint(0x81, 3, 0x1808, 10)}),
         USB_CONFIG_MALFORMED, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        usb_config_choice chosen;
        // A wrong result ends the whole test here, so the rows after it do not run; the trace
        // names the row.
        ASSERT_EQ(usb_config_choose(r.descriptor.data(), r.descriptor.size(), &chosen), r.result);
        if (r.result != USB_CONFIG_FOUND) {
            // Both "nothing" and "malformed" must leave the count at 0, so a caller looping over
            // the interfaces finds none.
            EXPECT_EQ(chosen.count, 0);
            continue;
        }
        // Index 5 is where `config` put its `value`.
        EXPECT_EQ(chosen.value, r.descriptor[5]);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(chosen.count, r.interfaces.size());
        for (size_t i = 0; i < r.interfaces.size(); i++) {
            SCOPED_TRACE(i);
            const choice &got = chosen.interfaces[i], &want = r.interfaces[i];
            EXPECT_EQ(got.number, want.number);
            EXPECT_EQ(got.hub, want.hub);
            EXPECT_EQ(got.multi_tt_setting, want.multi_tt_setting);
            EXPECT_EQ(got.boot_kind, want.boot_kind);
            EXPECT_EQ(got.endpoint, want.endpoint);
            EXPECT_EQ(got.packet, want.packet);
            EXPECT_EQ(got.bursts, want.bursts);
            EXPECT_EQ(got.interval, want.interval);
            EXPECT_EQ(got.report_length, want.report_length);
        }
    }
}

// However it lies, the reader never looks beyond the bytes it was given,
// and every byte of every length is read once at most (the sanitizers
// watch the first; the second is the loop's own bound).
TEST(UsbConfig, EveryCutOfEveryDescriptorStaysWithinItsBytes)
{
    // 59 bytes: a header of 9 and two interfaces of 25 each, the mouse first. The header claims 59
    // at every cut.
    bytes receiver = config(2, {interface(0, 3, 1, 2), hid(52), endpoint(0x81, 3, 4, 10),
                                interface(1, 3, 1, 1), hid(63), endpoint(0x82, 3, 8, 4)});
    for (size_t length = 0; length <= receiver.size(); length++) {
        // A copy of exactly `length` bytes, so that a read past the cut leaves the allocation and
        // a sanitizer can see it. With a shorter length over `receiver` itself, such a read would
        // land in valid memory.
        std::vector<uint8_t> cut(receiver.begin(), receiver.begin() + static_cast<long>(length));
        usb_config_choice chosen;
        usb_config_result result = usb_config_choose(cut.data(), cut.size(), &chosen);
        // At 34 bytes (9 + 9 + 9 + 7) the mouse's endpoint is complete and the mouse alone is
        // enough to be found, though the keyboard is still cut off.
        EXPECT_EQ(result == USB_CONFIG_FOUND, length >= 34u) << length;
        // Only a cut inside the header is malformed. From 9 to 33 bytes neither check holds, which
        // leaves USB_CONFIG_NOTHING: data that stops early is no lie.
        EXPECT_EQ(result == USB_CONFIG_MALFORMED, length < 9u) << length;
    }
}

} // namespace
