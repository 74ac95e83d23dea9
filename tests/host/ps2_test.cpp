// The PS/2 controller start-up as the controller sees it: the commands and
// data bytes in order, the configuration byte, the answers taken; the mouse
// interrupt; the reset command; and waits that end when nothing answers.
#include <gtest/gtest.h>

#include <stdio.h>

#include <deque>
#include <string>
#include <vector>

#include "kernel/event.h"
#include "kernel/interrupt.h"
#include "kernel/mouse.h"
#include "kernel/ps2.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint16_t DATA = 0x60;
constexpr uint16_t STATUS = 0x64;
constexpr uint16_t COMMAND = 0x64;
constexpr uint8_t MOUSE_VECTOR = 44;
constexpr uint32_t POLL_LIMIT = 1000000;

std::string hex(uint8_t byte)
{
    char text[3];
    snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// An 8042 with a keyboard and a mouse behind it. Whenever a port is read it first takes the
// bytes written since, answering as controller and mouse do, and it reports
// its input buffer full for a few status reads after each byte, as a real
// controller is slow to take one; a byte written while it is full is an
// error. It keeps the conversation as it saw it: commands, data, and the
// bytes read from port 0x60.
struct fake_8042 {
    uint8_t config = 0;
    std::deque<uint8_t> output;       // for port 0x60, oldest first
    std::vector<uint8_t> mouse_extra; // sent after the acknowledge of "set defaults"
    std::vector<std::string> transcript;
    std::vector<std::string> errors;
    size_t seen = 0;
    int busy = 0;
    uint8_t pending = 0; // command whose data byte is due

    uint8_t read(uint16_t port)
    {
        take_writes();
        if (port == STATUS) {
            uint8_t status = output.empty() ? 0x00 : 0x01;
            if (busy > 0) {
                busy--;
                status |= 0x02;
            }
            return status;
        }
        if (port != DATA)
            return 0xFF;
        if (output.empty()) {
            transcript.push_back("read nothing");
            return 0xFF;
        }
        uint8_t byte = output.front();
        output.pop_front();
        transcript.push_back("read " + hex(byte));
        return byte;
    }

    void take_writes()
    {
        for (; seen < machine.writes.size(); seen++) {
            port_write w = machine.writes[seen];
            if (w.port != DATA && w.port != COMMAND)
                continue;
            if (busy > 0)
                errors.push_back(hex(w.value) + " written while busy");
            busy = 3;
            if (w.port == COMMAND)
                command(w.value);
            else
                data(w.value);
        }
    }

    void command(uint8_t value)
    {
        transcript.push_back("command " + hex(value));
        if (value == 0x20)
            output.push_back(config);
        pending = value == 0x60 || value == 0xD4 ? value : 0;
    }

    void data(uint8_t value)
    {
        if (pending == 0x60) {
            config = value;
            transcript.push_back("config " + hex(value));
        } else if (pending == 0xD4) {
            transcript.push_back("mouse " + hex(value));
            mouse(value);
        } else {
            transcript.push_back("keyboard " + hex(value));
            output.push_back(0xFA); // the keyboard acknowledges every command
        }
        pending = 0;
    }

    void mouse(uint8_t value)
    {
        output.push_back(0xFA);
        if (value == 0xFF) { // self-test passed, device id 0
            output.push_back(0xAA);
            output.push_back(0x00);
        }
        if (value == 0xF6)
            output.insert(output.end(), mouse_extra.begin(), mouse_extra.end());
    }
};

fake_8042 controller;

void attach_controller()
{
    controller = fake_8042();
    machine.on_read = [](uint16_t port) { return controller.read(port); };
}

std::vector<port_write> controller_writes()
{
    std::vector<port_write> writes;
    for (const port_write &w : machine.writes)
        if (w.port == DATA || w.port == COMMAND)
            writes.push_back(w);
    return writes;
}

std::vector<port_write> init_sequence(uint8_t config)
{
    return {
        {COMMAND, 0xAD}, {COMMAND, 0xA8},                // keyboard port off, mouse port on
        {COMMAND, 0xD4}, {DATA, 0xFF},                   // mouse: reset
        {COMMAND, 0xD4}, {DATA, 0xF6},                   // mouse: set defaults
        {COMMAND, 0x20}, {COMMAND, 0x60}, {DATA, config}, // configuration read and written
        {COMMAND, 0xAE}, {DATA, 0xF4},                   // keyboard port on, keyboard: scan
        {COMMAND, 0xD4}, {DATA, 0xF4},                   // mouse: enable reporting
    };
}

void raise_irq12(int times)
{
    krn_interrupt_frame frame = {};
    frame.vector = MOUSE_VECTOR;
    for (int i = 0; i < times; i++)
        krn_interrupt_handle(&frame);
}

// The queued pointer events as the probe would log them.
std::vector<std::string> drain()
{
    const char *names[] = {"none", "move", "down", "up", "alt", "key-down", "key-up", "tick"};
    std::vector<std::string> events;
    krn_event e;
    while (krn_event_pop(&e) == 0)
        events.push_back(std::string(e.type < 8 ? names[e.type] : "?") + " " +
                         std::to_string(e.data & 0xFFFF) + "," + std::to_string(e.data >> 16));
    return events;
}

class Ps2 : public ::testing::Test {
protected:
    // Ends a wait for the mouse's acknowledge left by an earlier start-up and
    // brings the packet decoder back to its first byte.
    void SetUp() override
    {
        reset_machine();
        machine.on_read = [](uint16_t port) -> uint8_t { return port == STATUS ? 0x01 : 0x00; };
        krn_ps2_handle_intr(nullptr);
        krn_mouse_handle_ps2_data(0);
        krn_mouse_handle_ps2_data(0);
        mouse_state = {400, 300, 0, 0};
        drain();
        reset_machine();
        krn_interrupt_set_handler(MOUSE_VECTOR, nullptr);
    }
};

TEST_F(Ps2, InitSendsTheCommandsInOrderAndSetsTheConfiguration)
{
    struct {
        uint8_t before, after;
        std::vector<uint8_t> stale; // bytes waiting before start-up
        std::vector<uint8_t> extra; // more answers to "set defaults"
    } cases[] = {
        {0x65, 0x47, {}, {}}, // as the firmware leaves it: translation on, mouse clock off
        {0x00, 0x43, {}, {}},
        {0x30, 0x43, {0x1C, 0x9C}, {}},
        {0xFF, 0xCF, {}, {0x08, 0x00}},
        {0x74, 0x47, {0xFA}, {0x00}},
    };
    for (const auto &c : cases) {
        SetUp();
        attach_controller();
        controller.config = c.before;
        controller.output.assign(c.stale.begin(), c.stale.end());
        controller.mouse_extra = c.extra;
        krn_ps2_init();
        controller.take_writes();

        std::vector<std::string> expected = {"command AD", "command A8"};
        auto reads = [&](const std::vector<uint8_t> &bytes) {
            for (uint8_t byte : bytes)
                expected.push_back("read " + hex(byte));
        };
        reads(c.stale);
        expected.insert(expected.end(), {"command D4", "mouse FF", "read FA", "read AA", "read 00",
                                         "command D4", "mouse F6", "read FA"});
        reads(c.extra);
        expected.insert(expected.end(), {"command 20", "read " + hex(c.before), "command 60",
                                         "config " + hex(c.after), "command AE", "keyboard F4",
                                         "read FA", "command D4", "mouse F4"});

        EXPECT_EQ(controller.transcript, expected) << "config " << hex(c.before);
        EXPECT_EQ(controller.errors, std::vector<std::string>());
        // Only the acknowledge of "enable reporting" is left, for IRQ 12.
        EXPECT_EQ(controller.output, std::deque<uint8_t>{0xFA});
        EXPECT_EQ(machine.written_to(0xE9), "Initializing PS2... ok\n");
    }
}

// The first packet after start-up arrives whole: the acknowledge in front of
// it must not be taken for a packet's first byte.
TEST_F(Ps2, MouseBytesOnIrq12AfterInitMoveThePointer)
{
    attach_controller();
    krn_ps2_init();
    controller.take_writes();
    ASSERT_EQ(controller.output, std::deque<uint8_t>{0xFA});
    controller.output.insert(controller.output.end(), {0x08, 0x05, 0x00, 0x09, 0x00, 0x00});
    raise_irq12(7);
    EXPECT_TRUE(controller.output.empty());
    EXPECT_EQ(drain(), (std::vector<std::string>{"move 405,300", "down 405,300"}));
}

TEST_F(Ps2, WithoutTheAcknowledgeTheFirstByteStartsAPacket)
{
    attach_controller();
    krn_ps2_init();
    controller.take_writes();
    controller.output = {0x09, 0x00, 0x00};
    raise_irq12(3);
    EXPECT_EQ(drain(), (std::vector<std::string>{"down 400,300"}));
}

// A controller that takes bytes and never answers.
TEST_F(Ps2, InitFinishesWhenTheControllerNeverAnswers)
{
    const uint8_t statuses[] = {0x00};
    for (uint8_t status : statuses) {
        reset_machine();
        uint64_t status_reads = 0;
        machine.on_read = [&](uint16_t port) -> uint8_t {
            status_reads += port == STATUS;
            return port == STATUS ? status : 0xFF;
        };
        krn_ps2_init();
        EXPECT_EQ(controller_writes(), init_sequence(0xCF)) << "status " << int(status);
        EXPECT_LE(status_reads, 16 * POLL_LIMIT);
        EXPECT_EQ(machine.written_to(0xE9), "Initializing PS2... ok\n");
    }
}

// Nothing on the bus: every read gives 0xFF, a status no controller shows.
// The machine has no PS/2 controller, and the log says so at once.
TEST_F(Ps2, WithoutAControllerInitSaysSoAndSendsNothing)
{
    uint64_t reads = 0;
    machine.on_read = [&](uint16_t) -> uint8_t {
        reads++;
        return 0xFF;
    };
    krn_ps2_init();
    EXPECT_EQ(machine.written_to(0xE9), "Initializing PS2... no controller found\n");
    EXPECT_EQ(machine.writes.size(), machine.writes_to(0xE9).size());
    EXPECT_LE(reads, 10u);
    EXPECT_EQ(krn_interrupt_handlers[MOUSE_VECTOR], nullptr);
}

// The keyboard and mouse lines stay masked at the interrupt controllers
// from before the first command until the configuration is written, so no
// handler takes the answers meant for the polls; the other lines keep their
// masks, and all come back as they were.
TEST_F(Ps2, InitMasksKeyboardAndMouseInterruptsWhileConfiguring)
{
    constexpr uint16_t PIC_MASTER_DATA = 0x21, PIC_SLAVE_DATA = 0xA1;
    attach_controller();
    machine.on_read = [](uint16_t port) -> uint8_t {
        if (port == PIC_MASTER_DATA)
            return 0xB8; // IRQ 1 open
        if (port == PIC_SLAVE_DATA)
            return 0x8F; // IRQ 12 open
        return controller.read(port);
    };
    krn_ps2_init();
    std::vector<port_write> seen;
    for (const port_write &w : machine.writes)
        if (w.port != 0xE9)
            seen.push_back(w);
    std::vector<port_write> sequence = init_sequence(0x43);
    std::vector<port_write> expected = {{PIC_MASTER_DATA, 0xBA}, {PIC_SLAVE_DATA, 0x9F}};
    // Unmasked once the keyboard has acknowledged "scan", before the mouse is
    // told to report.
    constexpr int UNMASKED_AT = 11;
    expected.insert(expected.end(), sequence.begin(), sequence.begin() + UNMASKED_AT);
    expected.insert(expected.end(), {{PIC_MASTER_DATA, 0xB8}, {PIC_SLAVE_DATA, 0x8F}});
    expected.insert(expected.end(), sequence.begin() + UNMASKED_AT, sequence.end());
    EXPECT_EQ(seen, expected);
}

// Unmasked, the controllers deliver an interrupt for a byte the start-up
// read by polling: with nothing waiting, the handler takes nothing.
TEST_F(Ps2, AnIrq12WithNoByteWaitingReadsNothing)
{
    attach_controller();
    krn_ps2_init();
    controller.take_writes();
    controller.output.clear();
    controller.transcript.clear();
    raise_irq12(2);
    controller.output = {0x09, 0x00, 0x00};
    raise_irq12(3);
    EXPECT_EQ(controller.transcript, (std::vector<std::string>{"read 09", "read 00", "read 00"}));
    EXPECT_EQ(drain(), (std::vector<std::string>{"down 400,300"}));
}

void read_now()
{
    EXPECT_EQ(krn_ps2_read_data(0), 0x5A);
}

void read_waiting()
{
    EXPECT_EQ(krn_ps2_read_data(1), 0x5A);
}

// Each wait reads the status until the controller is ready, a million times
// at most, and then goes on as if it were.
TEST_F(Ps2, WaitsAreBoundedPolls)
{
    constexpr unsigned NEVER = ~0u;
    constexpr uint16_t RESET_CONTROL = 0xCF9;
    struct {
        const char *what;
        void (*call)();
        uint8_t waiting, ready; // status while waiting, and once ready
        unsigned ready_at;      // the status read that first shows ready
        unsigned status_reads, data_reads;
        std::vector<port_write> writes;
    } cases[] = {
        {"read at once", read_now, 0x00, 0x01, NEVER, 0, 1, {}},
        {"read, byte comes", read_waiting, 0x00, 0x01, 4, 4, 1, {}},
        {"read, byte never comes", read_waiting, 0x00, 0x01, NEVER, POLL_LIMIT, 1, {}},
        // The status is read once more first, to see whether a controller is
        // there at all; the chipset's reset control register follows, for a
        // controller whose reset line did not answer.
        {"reboot, controller busy", krn_ps2_reboot, 0x02, 0x00, 4, 4, 0,
         {{COMMAND, 0xFE}, {RESET_CONTROL, 0x02}, {RESET_CONTROL, 0x06}}},
        {"reboot, controller stuck", krn_ps2_reboot, 0x02, 0x00, NEVER, 1 + POLL_LIMIT, 0,
         {{COMMAND, 0xFE}, {RESET_CONTROL, 0x02}, {RESET_CONTROL, 0x06}}},
        {"reboot, no controller", krn_ps2_reboot, 0xFF, 0xFF, NEVER, 1, 0,
         {{RESET_CONTROL, 0x02}, {RESET_CONTROL, 0x06}}},
    };
    for (const auto &c : cases) {
        reset_machine();
        unsigned status_reads = 0, data_reads = 0;
        machine.on_read = [&](uint16_t port) -> uint8_t {
            if (port != STATUS) {
                data_reads++;
                return 0x5A;
            }
            return ++status_reads >= c.ready_at ? c.ready : c.waiting;
        };
        c.call();
        EXPECT_EQ(status_reads, c.status_reads) << c.what;
        EXPECT_EQ(data_reads, c.data_reads) << c.what;
        EXPECT_EQ(machine.writes, c.writes) << c.what;
    }
}

} // namespace
