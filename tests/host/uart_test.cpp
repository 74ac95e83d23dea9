// COM1 as the port sees it: the set-up writes, the received bytes drained at
// start-up and on IRQ 4, and polled sending that gives up on a port that
// never gets ready.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "kernel/event.h"
#include "kernel/interrupt.h"
#include "kernel/uart.h"
#include "tests/host/fake_cpu.h"

namespace {

constexpr uint16_t DATA = 0x3F8;
constexpr uint16_t INTERRUPT_ENABLE = 0x3F9;
constexpr uint16_t FIFO_CONTROL = 0x3FA;
constexpr uint16_t LINE_STATUS = 0x3FD;
constexpr uint8_t UART_VECTOR = 36;
constexpr unsigned POLL_LIMIT = 1000000;

// A port with `received` bytes waiting; its line status says so (bit 0) and
// always lets a byte be sent (bit 5). Counts the reads of each register.
struct fake_uart {
    std::deque<uint8_t> received;
    unsigned status_reads = 0, data_reads = 0;

    uint8_t read(uint16_t port)
    {
        if (port == LINE_STATUS) {
            status_reads++;
            return 0x20 | (received.empty() ? 0x00 : 0x01);
        }
        if (port != DATA)
            return 0xFF;
        data_reads++;
        if (received.empty())
            return 0x00;
        uint8_t byte = received.front();
        received.pop_front();
        return byte;
    }
};

fake_uart uart;

void attach_uart(std::deque<uint8_t> received)
{
    reset_machine();
    uart = fake_uart();
    uart.received = std::move(received);
    machine.on_read = [](uint16_t port) { return uart.read(port); };
}

const std::vector<port_write> init_writes = {
    {INTERRUPT_ENABLE, 0x00}, // all interrupts off
    {FIFO_CONTROL, 0x00},     // FIFOs off
    {INTERRUPT_ENABLE, 0x01}, // interrupt on received data
};

class Uart : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_machine();
        krn_event e;
        while (krn_event_pop(&e) == 0) {
        }
        krn_interrupt_set_handler(UART_VECTOR, nullptr);
    }
};

TEST_F(Uart, InitDisablesDrainsThenEnablesReceiveInterrupts)
{
    for (const std::deque<uint8_t> &stale : {std::deque<uint8_t>{}, {0x41}, {0x41, 0x42, 0x43}}) {
        attach_uart(stale);
        krn_uart_init();
        EXPECT_EQ(machine.writes, init_writes) << stale.size() << " bytes waiting";
        EXPECT_TRUE(uart.received.empty());
        EXPECT_EQ(uart.data_reads, stale.size());
    }
}

// Where no port answers, the line status reads 0xFF: always "data ready".
TEST_F(Uart, InitFinishesWithoutAPort)
{
    unsigned reads = 0;
    machine.on_read = [&](uint16_t) -> uint8_t {
        reads++;
        return 0xFF;
    };
    krn_uart_init();
    EXPECT_EQ(machine.writes, init_writes);
    EXPECT_LE(reads, 64u);
}

TEST_F(Uart, Irq4DrainsTheReceivedBytesAndQueuesNothing)
{
    attach_uart({});
    krn_uart_init();
    attach_uart({0x40, 0x05, 0x00});
    krn_interrupt_frame frame = {};
    frame.vector = UART_VECTOR;
    krn_interrupt_handle(&frame);
    EXPECT_TRUE(uart.received.empty());
    EXPECT_EQ(uart.data_reads, 3u);
    EXPECT_TRUE(machine.writes.empty());
    EXPECT_EQ(krn_event_count(), 0);
}

TEST_F(Uart, WriteDataWaitsForTheTransmitter)
{
    struct {
        unsigned busy_reads; // line status reads before bit 5 shows
        std::vector<port_write> writes;
        unsigned status_reads;
    } cases[] = {
        {0, {{DATA, 'V'}}, 1},
        {10, {{DATA, 'V'}}, 11},
        {POLL_LIMIT - 1, {{DATA, 'V'}}, POLL_LIMIT},
        {POLL_LIMIT, {}, POLL_LIMIT}, // never ready in time: dropped
    };
    for (const auto &c : cases) {
        reset_machine();
        unsigned status_reads = 0;
        machine.on_read = [&](uint16_t port) -> uint8_t {
            if (port != LINE_STATUS)
                return 0xFF;
            return ++status_reads > c.busy_reads ? 0x20 : 0x00;
        };
        krn_uart_write_data('V');
        EXPECT_EQ(machine.writes, c.writes) << c.busy_reads << " busy reads";
        EXPECT_EQ(status_reads, c.status_reads) << c.busy_reads << " busy reads";
    }
}

} // namespace
