// The keyboard as a user sees it: bytes on port 0x60 in, key events out, the
// acknowledge on port B, the reset on Ctrl+Alt+Delete, and the US key maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/event.h"
#include "kernel/interrupt.h"
#include "kernel/keyboard.h"
#include "lib/keymap.h"
#include "tests/host/event_reader.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint16_t PS2_DATA = 0x60;
constexpr uint16_t PORT_B = 0x61;
constexpr uint16_t PS2_COMMAND = 0x64;
constexpr uint16_t PS2_STATUS = 0x64;
constexpr uint8_t BYTE_WAITING = 0x01;
constexpr uint8_t KEYBOARD_VECTOR = 33;

constexpr krn_event_type DOWN = KRN_EVENT_KEY_DOWN;
constexpr krn_event_type UP = KRN_EVENT_KEY_UP;

using ev = queued_event;

std::vector<ev> drain() { return drain_events(); }

// The bytes arrive one per IRQ 1, as the controller delivers them.
void type_bytes(const std::vector<uint8_t> &bytes)
{
    krn_interrupt_frame frame = {};
    frame.vector = KEYBOARD_VECTOR;
    for (uint8_t byte : bytes) {
        machine.scripted_reads[PS2_DATA].push_back(byte);
        krn_keyboard_handle_intr(&frame);
    }
}

// A controller that always takes commands and has a byte for every
// interrupt; port B with the speaker bits off.
void ready_machine()
{
    reset_machine();
    machine.on_read = [](uint16_t port) -> uint8_t { return port == PS2_STATUS ? BYTE_WAITING : 0; };
}

class Keyboard : public ::testing::Test {
protected:
    // Releasing every modifier (and ending any prefix or Pause sequence) is
    // the only way back to a clean state from outside; the events that makes
    // are dropped.
    void SetUp() override
    {
        ready_machine();
        type_bytes({0x00, 0x00, 0xAA, 0xB6, 0x9D, 0xB8});
        drain();
        ready_machine();
    }
};

TEST_F(Keyboard, InitLogsRegistersForIrq1AndSendsNothing)
{
    krn_interrupt_set_handler(KEYBOARD_VECTOR, nullptr);
    krn_keyboard_init();
    EXPECT_EQ(machine.written_to(0xE9), "Initializing keyboard... ok\n");
    EXPECT_EQ(machine.writes.size(), machine.writes_to(0xE9).size());

    machine.scripted_reads[PS2_DATA] = {0x1E};
    krn_interrupt_frame frame = {};
    frame.vector = KEYBOARD_VECTOR;
    krn_interrupt_handle(&frame);
    EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 0x001E}}));
}

TEST_F(Keyboard, BytesBecomeEventsWithTheModifiersAfterTheByte)
{
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        std::vector<ev> events;
    } cases[] = {
        {"a pressed and released", {0x1E, 0x9E}, {{DOWN, 0x001E}, {UP, 0x001E}}},
        {"cursor up", {0xE0, 0x48, 0xE0, 0xC8}, {{DOWN, 0x0148}, {UP, 0x0148}}},
        {"the prefix counts for one code only", {0xE0, 0x4D, 0x4D},
         {{DOWN, 0x014D}, {DOWN, 0x004D}}},
        {"a lone prefix", {0xE0}, {}},
        {"repeats of a key", {0x1E, 0x1E, 0x1E}, {{DOWN, 0x001E}, {DOWN, 0x001E}, {DOWN, 0x001E}}},
        {"held left Shift repeating, then a", {0x2A, 0x2A, 0x2A, 0x1E, 0x9E, 0xAA},
         {{DOWN, 0x022A}, {DOWN, 0x021E}, {UP, 0x021E}, {UP, 0x002A}}},
        {"right Shift", {0x36, 0x10, 0xB6, 0x10},
         {{DOWN, 0x0236}, {DOWN, 0x0210}, {UP, 0x0036}, {DOWN, 0x0010}}},
        {"one Shift released while the other is held", {0x2A, 0x36, 0xAA, 0x1E},
         {{DOWN, 0x022A}, {DOWN, 0x0236}, {UP, 0x022A}, {DOWN, 0x021E}}},
        {"releasing a modifier that is up", {0xAA, 0x9D, 0xE0, 0xB8}, {}},
        {"right Ctrl", {0xE0, 0x1D, 0xE0, 0x9D}, {{DOWN, 0x051D}, {UP, 0x011D}}},
        {"left Ctrl down, right Ctrl up: one flag", {0x1D, 0xE0, 0x9D, 0x2E},
         {{DOWN, 0x041D}, {UP, 0x011D}, {DOWN, 0x002E}}},
        {"Alt+Tab", {0x38, 0x0F, 0x8F, 0xB8},
         {{DOWN, 0x0838}, {DOWN, 0x080F}, {UP, 0x080F}, {UP, 0x0038}}},
        {"right Alt with Shift", {0x2A, 0xE0, 0x38, 0x1E},
         {{DOWN, 0x022A}, {DOWN, 0x0B38}, {DOWN, 0x0A1E}}},
        {"all modifiers and a grey key", {0x2A, 0x1D, 0x38, 0xE0, 0x47},
         {{DOWN, 0x022A}, {DOWN, 0x061D}, {DOWN, 0x0E38}, {DOWN, 0x0F47}}},
        {"the highest code", {0x7F, 0xFF}, {{DOWN, 0x007F}, {UP, 0x007F}}},
    };
    for (const auto &c : cases) {
        SetUp();
        type_bytes(c.bytes);
        EXPECT_EQ(drain(), c.events) << c.what;
    }
}

// What real keyboards send besides keys: the Pause key's one sequence for
// press and release, which looks like Ctrl and Num Lock, and the Shift
// presses and releases a keyboard adds with the prefix around Print Screen
// and the grey keys, so that old software sees them unshifted.
TEST_F(Keyboard, PauseAndFakeShiftsAreNeitherKeysNorModifiers)
{
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        std::vector<ev> events;
    } cases[] = {
        {"Pause, then a", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, {{DOWN, 0x001E}}},
        {"Pause twice while Shift is held", {0x2A, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0xE1, 0x1D,
                                             0x45, 0xE1, 0x9D, 0xC5, 0x1E},
         {{DOWN, 0x022A}, {DOWN, 0x021E}}},
        {"Print Screen", {0xE0, 0x2A, 0xE0, 0x37, 0xE0, 0xB7, 0xE0, 0xAA, 0x1E},
         {{DOWN, 0x0137}, {UP, 0x0137}, {DOWN, 0x001E}}},
        {"grey Home with left Shift held",
         {0x2A, 0xE0, 0xAA, 0xE0, 0x47, 0xE0, 0xC7, 0xE0, 0x2A, 0x1E},
         {{DOWN, 0x022A}, {DOWN, 0x0347}, {UP, 0x0347}, {DOWN, 0x021E}}},
        {"keypad / with right Shift held",
         {0x36, 0xE0, 0xB6, 0xE0, 0x35, 0xE0, 0xB5, 0xE0, 0x36, 0x1E},
         {{DOWN, 0x0236}, {DOWN, 0x0335}, {UP, 0x0335}, {DOWN, 0x021E}}},
        {"fake Shift presses alone", {0xE0, 0x2A, 0xE0, 0x36, 0x1E}, {{DOWN, 0x001E}}},
    };
    for (const auto &c : cases) {
        SetUp();
        type_bytes(c.bytes);
        EXPECT_EQ(drain(), c.events) << c.what;
    }
}

TEST_F(Keyboard, EveryByteIsAcknowledgedOnPortBKeepingTheSpeakerBits)
{
    for (uint8_t control : {0x00, 0x03, 0x4D}) {
        ready_machine();
        machine.on_read = [control](uint16_t port) -> uint8_t {
            return port == PORT_B ? control : port == PS2_STATUS ? BYTE_WAITING : 0;
        };
        // A prefix, a modifier, its ignored repeat, a key: four bytes, four pulses.
        type_bytes({0xE0, 0x2A, 0x2A, 0x1E});
        std::vector<port_write> pulse = {{PORT_B, uint8_t(control | 0x80)}, {PORT_B, control}};
        std::vector<port_write> expected;
        for (int i = 0; i < 4; i++)
            expected.insert(expected.end(), pulse.begin(), pulse.end());
        EXPECT_EQ(machine.writes, expected) << "port B at " << int(control);
    }
}

// An interrupt raised for a byte the PS/2 start-up read by polling finds
// nothing waiting: it reads nothing, reports nothing, acknowledges nothing.
TEST_F(Keyboard, AnInterruptWithNoByteWaitingIsIgnored)
{
    unsigned data_reads = 0;
    machine.on_read = [&](uint16_t port) -> uint8_t {
        data_reads += port == PS2_DATA;
        return port == PS2_STATUS ? 0x00 : 0x61;
    };
    krn_interrupt_frame frame = {};
    frame.vector = KEYBOARD_VECTOR;
    krn_keyboard_handle_intr(&frame);
    EXPECT_EQ(data_reads, 0u);
    EXPECT_EQ(drain(), std::vector<ev>{});
    EXPECT_EQ(machine.writes, std::vector<port_write>{});
}

TEST_F(Keyboard, CtrlAltDeleteWritesTheResetCommand)
{
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        bool resets;
    } cases[] = {
        {"keypad Delete", {0x1D, 0x38, 0x53}, true},
        {"grey Delete", {0x1D, 0x38, 0xE0, 0x53}, true},
        {"right Ctrl and right Alt", {0xE0, 0x1D, 0xE0, 0x38, 0xE0, 0x53}, true},
        {"Alt pressed first", {0x38, 0x1D, 0x53}, true},
        {"Ctrl+Delete", {0x1D, 0x53}, false},
        {"Alt+Delete", {0x38, 0xE0, 0x53}, false},
        {"Delete released", {0x1D, 0x38, 0xD3}, false},
        {"Ctrl let go before Delete", {0x1D, 0x38, 0x9D, 0x53}, false},
        {"Delete before the modifiers", {0x53, 0x1D, 0x38}, false},
    };
    for (const auto &c : cases) {
        SetUp();
        type_bytes(c.bytes);
        std::vector<port_write> reset;
        if (c.resets)
            reset.push_back({PS2_COMMAND, 0xFE});
        EXPECT_EQ(machine.writes_to(PS2_COMMAND), reset) << c.what;
    }
}

// The reset line may not answer; the key then counts as usual.
TEST_F(Keyboard, AfterAFailedResetTheDeleteKeyIsReported)
{
    type_bytes({0x1D, 0x38, 0xE0, 0x53});
    EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 0x041D}, {DOWN, 0x0C38}, {DOWN, 0x0D53}}));
}

TEST_F(Keyboard, AFullQueueDropsEventsButNotTheModifierState)
{
    for (int i = 0; i < 40; i++)
        type_bytes({0x10});
    type_bytes({0x2A});
    EXPECT_EQ(krn_event_count(), 31);
    drain();
    type_bytes({0x1E});
    EXPECT_EQ(drain(), (std::vector<ev>{{DOWN, 0x021E}}));
}

TEST(KeyMap, CharactersForCodesAndModifiers)
{
    struct {
        uint8_t code, mods;
        char c;
    } cases[] = {
        {0x1E, 0, 'a'},
        {0x1E, KRN_KEY_MOD_SHIFT, 'A'},
        {0x5A, 0, 0},
        {0x5A, KRN_KEY_MOD_SHIFT, 0},
        {0xFF, 0, 0},
        {0x59, 0, 0},
        {0x39, 0, ' '},
        {0x0F, KRN_KEY_MOD_SHIFT, '\t'},
        {0x10, 0x0F, 'Q'}, // every bit set: only Shift counts
        {0x10, 0x0D, 'q'},
        {0x35, KRN_KEY_MOD_EXTENDED, '/'}, // keypad /
        {0x1C, KRN_KEY_MOD_EXTENDED, '\n'}, // keypad Enter
        {0x03, KRN_KEY_MOD_SHIFT, '@'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(key_char_for_code(c.code, c.mods), c.c)
            << "code " << std::hex << int(c.code) << " mods " << int(c.mods);
}

// Both maps in full: runs of keys along the rows, then single keys; every
// code not named here has no character.
TEST(KeyMap, MapsHoldTheUsLayout)
{
    struct {
        uint8_t first;
        std::string plain, shifted;
    } runs[] = {
        {0x01, "\x1b", "\x1b"},
        {0x02, "1234567890-=\b\tqwertyuiop[]\n", "!@#$%^&*()_+\b\tQWERTYUIOP{}\n"},
        {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
        {0x37, "*", "*"},
        {0x39, " ", " "},
        {0x4A, "-", "-"},
        {0x4E, "+", "+"},
    };
    std::string plain(KEY_MAP_SIZE, '\0'), shifted(KEY_MAP_SIZE, '\0');
    for (const auto &run : runs) {
        plain.replace(run.first, run.plain.size(), run.plain);
        shifted.replace(run.first, run.shifted.size(), run.shifted);
    }
    EXPECT_EQ(std::string(key_char_map_default, KEY_MAP_SIZE), plain);
    EXPECT_EQ(std::string(key_char_map_shifted, KEY_MAP_SIZE), shifted);
}

TEST(KeyMap, NumbersOfTheMainRowOnly)
{
    const std::pair<uint8_t, int> cases[] = {
        {0x0B, 0}, {0x02, 1}, {0x06, 5}, {0x0A, 9}, {0x01, -1}, {0x0C, -1},
        {0x00, -1}, {0x4F, -1}, {0x52, -1}, {0x82, -1}, {0x8B, -1},
    };
    for (const auto &[code, number] : cases)
        EXPECT_EQ(key_number_for_code(code), number) << "code " << std::hex << int(code);
}

} // namespace
