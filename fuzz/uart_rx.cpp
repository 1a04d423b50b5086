// A caller's arbitrary bytes on COM1's line into the UART while the door's
// driver runs, with line errors, CTS and carrier changes, timing gaps,
// bursts that overrun the chip, the door reading, sending, purging and
// switching the output abort, all where the input says.
//
// A probe on the UART's data register sees every character the driver's
// handler takes from the chip, together with the driver's flags at that
// moment; from those alone the receive rules say what the ring must hold:
// Ctrl-K and XOFF never, nothing while the caller's XOFF or its resume is
// pending or while the door holds the caller off, and the oldest character
// gives way to a new one at 127. Checked after every step: the ring holds
// exactly that, in order, with its counts and indices in bounds; what the
// door reads is its front; the door holds the caller off (XOFF) from 96
// waiting characters until reading brings them down to 64, and the caller
// is told so; the characters taken from the chip are the caller's, in
// order, none twice; nothing the caller sends reaches the BIOS keyboard
// buffer. At the end, with the line well again, the last flow-control
// character the caller saw matches whether the door still holds it off.
//
// Input: one byte for the chip and the line's rate, then steps of an
// operation byte and its arguments (see the switch below).
#define FUZZ_TARGET_NAME "uart_rx"
#include <deque>
#include <string>
#include <vector>

#include "door/core/com_state.h"
#include "door/core/runtime_flags.h"
#include "door/platform/bios/keyboard.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dev/uart_regs.h"
#include "door/serial/com.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

constexpr uint16_t COM1_BASE = 0x3F8;
constexpr uint8_t COM1_VECTOR = 0x0C;
constexpr uint32_t RATES[4] = {0, 2400, 9600, 115200};

// What the driver's ring must hold, built from what the probe saw.
struct Model {
    std::deque<uint8_t> ring;
    bool holding_off = false;  // the door's XOFF is due or out
    std::string pushed;        // every character the caller put on the line
    size_t matched = 0;        // how far the chip's output matched it
    bool in_isr = false;
};

Model model;

void check_rings(const char* where) {
    const ComState& c = com_state;
    const std::string at = std::string(" (") + where + ")";
    FUZZ_CHECK(c.rx_count < COM_RX_RING && c.rx_head < COM_RX_RING && c.rx_tail < COM_RX_RING &&
                   ((c.rx_tail + c.rx_count) & (COM_RX_RING - 1)) == c.rx_head,
               "the receive ring's count and indices stay in bounds" + at);
    FUZZ_CHECK(c.tx_count <= COM_TX_LIMIT && c.tx_head < COM_TX_RING && c.tx_tail < COM_TX_RING &&
                   ((c.tx_tail + c.tx_count) & (COM_TX_RING - 1)) == c.tx_head,
               "the transmit ring's count and indices stay in bounds" + at);
}

// One character the driver's handler took from the chip: what the rules
// make of it, given the flags it was taken under.
void taken(uint8_t ch) {
    FUZZ_CHECK(model.in_isr, "only the interrupt handler takes the caller's characters");
    check_rings("as a character is taken");
    while (model.matched < model.pushed.size() && uint8_t(model.pushed[model.matched]) != ch)
        ++model.matched;
    FUZZ_CHECK(model.matched < model.pushed.size(),
               "the chip gives the caller's characters in order, none twice");
    ++model.matched;

    const ComState& c = com_state;
    if (ch == CTRL_K || ch == XOFF) return;
    if (c.xoff_received || c.resume_pending || c.xoff_sent) return;
    if (model.ring.size() >= 127) model.ring.pop_front();
    model.ring.push_back(ch);
    if (model.ring.size() == COM_XOFF_AT) model.holding_off = true;
}

// The data register as the bus sees it, with the probe on reads.
uint8_t probe_read(void* dev, uint16_t port) {
    pc::Uart& u = *static_cast<pc::Uart*>(dev);
    const int offset = port - u.base;
    const int before = u.rx_count;
    const bool data = offset == pc::RBR && !(u.lcr & pc::LCR_DLAB);
    const uint8_t v = pc::uart_read(u, offset);
    if (data && u.rx_count < before) taken(v);
    return v;
}

void probe_write(void* dev, uint16_t port, uint8_t value) {
    pc::Uart& u = *static_cast<pc::Uart*>(dev);
    pc::uart_write(u, port - u.base, value);
}

void probed_isr(pc::Regs& r) {
    model.in_isr = true;
    uart_isr(r);
    model.in_isr = false;
}

pc::Line& line() { return *pc::serial_line(1); }

void push(uint8_t ch, uint8_t errors = 0) {
    model.pushed.push_back(char(ch));
    pc::line_push(line(), ch, errors);
}

// The caller types as the chip takes characters, the way a modem does.
void type_paced(uint8_t ch) {
    for (int tries = 0; tries < 64 && pc::line_rx_room(line()) == 0; ++tries) pc::delay_ms(1);
    push(ch);
    pc::service_interrupts();
}

// Below the FIFO's trigger level the handler takes one character per
// time-out (four character times): wait until the chip holds none.
void settle_receiver(const pc::Uart& u) {
    for (int i = 0; i < 100 && (i == 0 || u.rx_count > 0); ++i) pc::delay_ms(10);
}

void set_inputs(bool cts, bool dcd) {
    pc::LineInputs in = line().in;
    in.cts = cts;
    in.dcd = dcd;
    pc::line_set_inputs(line(), in);
}

size_t count_of(const std::string& s, char ch) {
    size_t n = 0;
    for (char c : s) n += c == ch;
    return n;
}

// The last XON or XOFF the caller was sent; 0 for none.
char last_flow(const std::string& sent) {
    for (size_t i = sent.size(); i-- > 0;)
        if (sent[i] == char(XON) || sent[i] == char(XOFF)) return sent[i];
    return 0;
}

void check_step(size_t step) {
    const std::string at = "step " + std::to_string(step);
    check_rings(at.c_str());
    const ComState& c = com_state;
    FUZZ_CHECK(c.rx_count == model.ring.size(),
               at + ": the ring holds " + std::to_string(c.rx_count) +
                   " characters, the rules say " + std::to_string(model.ring.size()));
    for (size_t i = 0; i < model.ring.size(); ++i)
        FUZZ_CHECK(c.rx_queue[(c.rx_tail + i) & (COM_RX_RING - 1)] == model.ring[i],
                   at + ": the ring holds the caller's characters in order, position " +
                       std::to_string(i));
    FUZZ_CHECK(c.xoff_sent == (model.holding_off ? 1 : 0),
               at + ": the caller is held off from 96 waiting until reading leaves 64");
    FUZZ_CHECK(pc::keyboard_count() == 0,
               at + ": nothing the caller sends reaches the keyboard buffer");
}

}  // namespace

void check_uart_rx(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t setup = in.byte();
    const bool fifo = !(setup & 1);
    const uint32_t rate = RATES[(setup >> 1) & 3];

    begin_input();
    model = Model{};
    pc::Uart& u = *pc::serial_uart(1);
    line().rate_bps = rate;
    pc::uart_init(u, fifo ? pc::UartModel::Ns16550A : pc::UartModel::Ns8250, COM1_BASE, 4, &line());
    start_runtime(false);
    FUZZ_CHECK(com_state.port_active == 1, "the port opens with the caller on the line");
    pc::map_ports(COM1_BASE, 8, pc::PortHandler{probe_read, probe_write, &u});
    pc::set_vector(COM1_VECTOR, probed_isr);
    bool cts = true, dcd = true;

    for (size_t step = 0; !in.empty(); ++step) {
        const uint8_t op = in.byte();
        const uint8_t arg = in.byte();
        switch (op % 10) {
        case 0:  // the caller types
            for (int i = 0; i <= arg % 32; ++i) type_paced(in.byte());
            break;
        case 1: {  // a burst faster than the handler runs: the chip overruns
            bool was = pc::save_flags_cli();
            for (int i = 0; i <= arg % 32; ++i) push(in.byte());
            pc::restore_flags(was);
            pc::service_interrupts();
            break;
        }
        case 2:  // a character with parity, framing or break errors
            push(in.byte(),
                 uint8_t(arg & (pc::LINE_PARITY_ERROR | pc::LINE_FRAMING_ERROR | pc::LINE_BREAK)));
            pc::service_interrupts();
            break;
        case 3:
            cts = arg & 1;
            set_inputs(cts, dcd);
            pc::service_interrupts();
            break;
        case 4:
            dcd = arg & 1;
            set_inputs(cts, dcd);
            pc::service_interrupts();
            break;
        case 5:  // time passes: the chip's time-out, the timer, the line's pace
            pc::delay_ms(uint32_t(arg) * 4);
            break;
        case 6:  // the door reads
            for (int i = 0; i < arg % 128 && com_rx_count() > 0; ++i) {
                const uint8_t want = model.ring.front();
                model.ring.pop_front();
                if (model.holding_off && model.ring.size() <= COM_XON_AT) model.holding_off = false;
                const uint8_t got = com_read_char();
                FUZZ_CHECK(got == want,
                           "step " + std::to_string(step) + ": the door reads the ring's front");
            }
            break;
        case 7: {  // the door sends (never XON or XOFF of its own)
            std::string text;
            for (int i = 0; i < arg % 48; ++i) text.push_back(char('a' + i % 26));
            if (com_tx_count() + text.size() < 3000) com_send_string(text.c_str());
            break;
        }
        case 8:
            if (arg & 1)
                com_abort_on();
            else
                com_abort_off();
            break;
        case 9:  // (a character the handler takes as interrupts come back counts)
            model.ring.clear();
            model.holding_off = false;
            com_purge_rx();
            break;
        }
        check_step(step);
        // On a line without pacing the door's XOFF leaves at once unless the
        // line or the caller holds output.
        if (model.holding_off && rate == 0 && cts && dcd && !com_state.xoff_received)
            FUZZ_CHECK(last_flow(line_sent()) == char(XOFF),
                       "step " + std::to_string(step) + ": 96 waiting send the caller XOFF");
    }

    // The line well again, what the chip still holds taken, and the
    // caller's own XOFF released: everything queued goes out, and the
    // caller is left as the door's ring says.
    set_inputs(true, true);
    settle_receiver(u);
    for (int i = 0; i < 2 && com_state.xoff_received; ++i) {
        type_paced(' ');
        settle_receiver(u);
    }
    check_step(size_t(-1));
    const uint64_t char_ms = rate ? 10000 / rate + 1 : 1;
    pc::delay_ms(uint32_t(char_ms * (com_tx_count() + 32) + 100));
    check_step(size_t(-1));
    const char last = last_flow(line_sent());
    FUZZ_CHECK(com_tx_count() == 0, "with the line well the door's output goes out");
    FUZZ_CHECK(last == (com_state.xoff_sent ? char(XOFF)
                        : last == 0         ? 0
                                            : char(XON)),
               "the caller is held off exactly while the door's ring is nearly full: " +
                   std::to_string(count_of(line_sent(), char(XOFF))) + " XOFF, " +
                   std::to_string(count_of(line_sent(), char(XON))) + " XON");
    end_input();
}

}  // namespace zark_fuzz
