// The VMware mouse interface: commands go to I/O port 0x5658 as a four-byte
// read with the magic number in EAX, the command in ECX and its argument in
// EBX; the answer comes back in the same registers. Its absolute pointer
// queues reports of four words (buttons, x, y, wheel), x and y from 0 to
// 65535 over the host's view of the screen.
#include "kernel/input/vmmouse.h"

#include "kernel/mouse.h"
#include "lib/cpu.h"

namespace {

constexpr uint16_t VMWARE_PORT = 0x5658;
constexpr uint32_t VMWARE_MAGIC = 0x564D5868; // in EAX for every command; "get version" returns it in EBX
constexpr uint32_t NOTHING_THERE = 0xFFFFFFFF; // what a read of an undecoded port gives

constexpr uint32_t COMMAND_GET_VERSION = 10;
constexpr uint32_t COMMAND_POINTER_DATA = 39;    // EBX: words to take (1-4); they come in EAX, EBX, ECX, EDX
constexpr uint32_t COMMAND_POINTER_STATUS = 40;  // EAX: the words queued, or an error
constexpr uint32_t COMMAND_POINTER_COMMAND = 41; // EBX: one of the requests below

constexpr uint32_t REQUEST_ENABLE = 0x45414552;   // starts the pointer; it queues its id
constexpr uint32_t REQUEST_DISABLE = 0x000000F5;
constexpr uint32_t REQUEST_ABSOLUTE = 0x53424152; // positions from now on, not steps
constexpr uint32_t POINTER_ID = 0x3442554A;       // the one word queued on enabling

constexpr uint32_t STATUS_ERROR = 0xFFFF0000; // all set: the pointer has stopped (it may have overflowed)
constexpr uint32_t STATUS_WORDS = 0x0000FFFF;

constexpr uint32_t REPORT_WORDS = 4;
constexpr uint32_t REPORT_LEFT = 0x20;      // in the first word
constexpr uint32_t REPORT_RIGHT = 0x10;
constexpr uint32_t REPORT_RELATIVE = 0x10000; // x and y are steps (dy upward), not a position
constexpr uint32_t POSITION_MAX = 65535;

// Answers come at once in every emulator; the bound is only against a
// device that never queues its id.
constexpr int ID_POLLS = 16;
// The emulators queue at most 1024 words, and the id comes behind whatever
// an earlier start left: a start reads no more than that, however many
// words a device claims to hold.
constexpr uint32_t QUEUE_WORDS_MAX = 1024;
constexpr uint32_t ID_WORDS_MAX = QUEUE_WORDS_MAX + 1;
// This drains a full queue, and bounds the work of one interrupt should a
// device keep reporting.
constexpr int REPORTS_PER_INTERRUPT = 260;
// A pointer that stops again as soon as it is started passes nothing on:
// after this many starts in a row without a report in between it is left,
// and the PS/2 mouse serves.
constexpr int STARTS_WITHOUT_REPORT_MAX = 4;

bool serving;
int starts_without_report;

cpu_port_registers call(uint32_t command, uint32_t argument)
{
    cpu_port_registers regs = {VMWARE_MAGIC, argument, command, VMWARE_PORT, 0, 0};
    cpu_inl_registers(&regs);
    return regs;
}

bool failed(uint32_t status)
{
    return (status & STATUS_ERROR) == STATUS_ERROR;
}

// Where nothing decodes the port, EBX keeps what we put there, which is not
// the magic number.
bool present()
{
    cpu_port_registers answer = call(COMMAND_GET_VERSION, ~VMWARE_MAGIC);
    return answer.ebx == VMWARE_MAGIC && answer.eax != NOTHING_THERE;
}

// Enabling queues the id behind whatever an earlier start left there; the
// pointer counts as working once the id has come through.
bool start()
{
    call(COMMAND_POINTER_COMMAND, REQUEST_ENABLE);
    uint32_t words_left = ID_WORDS_MAX;
    for (int poll = 0; poll < ID_POLLS && words_left; poll++) {
        uint32_t status = call(COMMAND_POINTER_STATUS, 0).eax;
        if (failed(status))
            break;
        for (uint32_t words = status & STATUS_WORDS; words && words_left; words--, words_left--) {
            if (call(COMMAND_POINTER_DATA, 1).eax == POINTER_ID) {
                call(COMMAND_POINTER_COMMAND, REQUEST_ABSOLUTE);
                return true;
            }
        }
    }
    call(COMMAND_POINTER_COMMAND, REQUEST_DISABLE);
    return false;
}

void pass_on(const cpu_port_registers &report)
{
    int left = report.eax & REPORT_LEFT ? 1 : 0;
    int right = report.eax & REPORT_RIGHT ? 1 : 0;
    if (report.eax & REPORT_RELATIVE) {
        // Only while the host's mouse is captured, as v86 does then.
        krn_mouse_handle_packet(static_cast<int32_t>(report.ebx),
                                static_cast<int32_t>(report.ecx), left, right);
        return;
    }
    uint32_t x = report.ebx < POSITION_MAX ? report.ebx : POSITION_MAX;
    uint32_t y = report.ecx < POSITION_MAX ? report.ecx : POSITION_MAX;
    krn_mouse_handle_absolute(static_cast<uint16_t>(x), static_cast<uint16_t>(y), left, right);
}

} // namespace

// With interrupts off, so that no mouse interrupt finds the interface half
// started.
bool krn_vmmouse_init()
{
    cpu_interrupts_masked masked;
    serving = present() && start();
    starts_without_report = 0;
    return serving;
}

// A stopped pointer has lost what it had queued (v86 stops it when its
// queue overflows): started again, its next report carries the buttons as
// they are then, which the pointer compares with what it last told. One
// start an interrupt at most: a pointer that stops again waits for the next.
bool krn_vmmouse_handle_intr()
{
    if (!serving)
        return false;
    bool started = false;
    for (int i = 0; i < REPORTS_PER_INTERRUPT; i++) {
        uint32_t status = call(COMMAND_POINTER_STATUS, 0).eax;
        if (failed(status)) {
            if (started)
                break;
            started = true;
            if (++starts_without_report > STARTS_WITHOUT_REPORT_MAX)
                call(COMMAND_POINTER_COMMAND, REQUEST_DISABLE);
            else if (start())
                continue;
            serving = false;
            return false;
        }
        // A partial report waits for the rest.
        if ((status & STATUS_WORDS) < REPORT_WORDS)
            break;
        starts_without_report = 0;
        pass_on(call(COMMAND_POINTER_DATA, REPORT_WORDS));
    }
    return true;
}
