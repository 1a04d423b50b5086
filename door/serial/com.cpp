#include "door/serial/com.h"

#include <cstring>

#include "door/core/door_handlers.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/pic.h"
#include "door/platform/dev/uart_regs.h"
#include "door/platform/dos/dos.h"
#include "door/text/text_rules.h"

namespace {

constexpr uint16_t FOSSIL_PRESENT = 0x1954;
constexpr uint16_t FOSSIL_NOTHING = 0xFFFF;
constexpr uint16_t RX_WRAP = COM_RX_RING - 1;
constexpr uint16_t TX_WRAP = COM_TX_RING - 1;
constexpr uint16_t RX_DISCARD_AT = 127;

// The two interrupt enables the driver uses: everything, or everything but
// the transmitter (which stops output without losing the queue).
constexpr uint8_t IER_ALL = pc::IER_RDA | pc::IER_THRE | pc::IER_MSR;
constexpr uint8_t IER_TX_OFF = pc::IER_RDA | pc::IER_RLS | pc::IER_MSR;
constexpr uint8_t MCR_SESSION = pc::MCR_DTR | pc::MCR_RTS | pc::MCR_OUT2;
// After a lost carrier RTS stays off, so the modem sees no one ready.
constexpr uint8_t MCR_AFTER_LOSS = pc::MCR_DTR | pc::MCR_OUT2;
constexpr uint8_t FCR_FIFO_ON = pc::FCR_TRIGGER | pc::FCR_ENABLE;  // trigger at 14
constexpr uint8_t PIC_EOI = 0x20;

constexpr uint16_t BURST_FIFO = 15;
constexpr uint16_t BURST_SINGLE = 1;

constexpr uint32_t HOLD_POLL_MS = 200;
constexpr uint16_t HOLD_POLLS_EMPTY = 200;
constexpr uint32_t DRAIN_TICK_MS = 55;
constexpr int DRAIN_PASSES = 5;
// Five passes of the queued count each would hold a full queue for about 19
// minutes on a line whose caller never lets it go (XOFF, CTS off): output
// that has not moved for this long is given up, as the FOSSIL driver gives
// up its flush, and the session ends in order.
constexpr uint32_t DRAIN_GIVE_UP_MS = 10000;

// FOSSIL functions (AH).
enum : uint8_t {
    FOSSIL_TRANSMIT = 0x01,
    FOSSIL_RECEIVE = 0x02,
    FOSSIL_STATUS = 0x03,
    FOSSIL_DTR = 0x06,
    FOSSIL_FLUSH = 0x08,
    FOSSIL_PURGE_INPUT = 0x0A,
    FOSSIL_PEEK = 0x0C,
    FOSSIL_BREAK_CHECK = 0x10,
};

// The line status the FOSSIL status call gives in AH: its output buffer empty.
constexpr uint8_t FOSSIL_OUTPUT_EMPTY = 0x40;

struct StandardPort {
    uint16_t base;
    int16_t irq;
};
const StandardPort standard_ports[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

bool sending_possible() { return !door_session.local_mode && com_state.port_active; }
bool uart_active() { return sending_possible() && !com_state.use_fossil; }
bool fossil_active() { return sending_possible() && com_state.use_fossil; }

// ---- register access ----

// Compiled into each caller, as the accesses themselves are: a driver makes
// some twenty for every character it sends.
[[gnu::always_inline]] inline uint8_t reg_in(int offset) {
    return pc::inb(uint16_t(com_state.port_base + offset));
}
[[gnu::always_inline]] inline void reg_out(int offset, uint8_t v) {
    pc::outb(uint16_t(com_state.port_base + offset), v);
}

void set_ier(uint8_t v) {
    com_state.ier_shadow = v;
    reg_out(pc::IER, v);
}

// Writing IER 0 and then the full set makes the UART raise a transmit
// interrupt as soon as its holding register is empty.
void kick_transmitter() {
    com_state.ier_shadow = IER_ALL;
    reg_out(pc::IER, 0);
    reg_out(pc::IER, IER_ALL);
}

void stop_transmitter() { set_ier(IER_TX_OFF); }

void uart_program() {
    reg_out(pc::IER, 0);
    reg_in(pc::RBR);
    reg_in(pc::MSR);
    reg_in(pc::LSR);
    reg_out(pc::FCR, FCR_FIFO_ON);
    com_state.tx_burst_size = (reg_in(pc::IIR) & 0x80) ? BURST_FIFO : BURST_SINGLE;
    set_ier(IER_TX_OFF);
    reg_out(pc::MCR, MCR_SESSION);
    dtr_state = 1;
}

void wait_holding_register_empty() {
    while (!(reg_in(pc::LSR) & pc::LSR_THRE)) {
    }
}

// ---- the FOSSIL driver ----

uint16_t fossil_call(uint8_t function, uint8_t al = 0) {
    pc::Regs r;
    r.ax = uint16_t(function << 8 | al);
    r.dx = uint16_t(door_session.com_port);
    pc::int86(0x14, r);
    return r.ax;
}

uint16_t fossil_init(uint16_t function_word, uint16_t port_index) {
    pc::Regs r;
    r.ax = function_word;
    r.dx = port_index;
    pc::int86(0x14, r);
    return r.ax;
}

uint8_t modem_status_byte() {
    if (com_state.use_fossil) return uint8_t(fossil_call(FOSSIL_STATUS));
    return reg_in(pc::MSR);
}

// The caller gave up or the session ends: nothing more to poll for.
void poll_local_keys() {
    if (door_handlers.poll_keys) door_handlers.poll_keys();
}

bool abort_pending() { return abort_enabled && abort_seen; }

// ---- the rings ----

void tx_burst();

// XON and XOFF go out ahead of everything queued.
void tx_priority(uint8_t ch) {
    ComState& c = com_state;
    if (c.priority_queued && c.tx_count > 0) {
        c.tx_queue[c.tx_tail] = ch;
    } else {
        c.tx_tail = uint16_t((c.tx_tail - 1) & TX_WRAP);
        c.tx_queue[c.tx_tail] = ch;
        c.tx_count = uint16_t(c.tx_count + 1);
        c.priority_queued = 1;
    }
    if (c.tx_busy) return;
    c.tx_busy = 1;
    // The chip may still hold characters written before the queue was
    // emptied (an output abort): writing now would overwrite them and lose
    // this one, and the caller would never see its XON or XOFF.
    wait_holding_register_empty();
    tx_burst();
    wait_holding_register_empty();
    c.tx_busy = 0;
}

void tx_burst() {
    ComState& c = com_state;
    if (c.xoff_received || c.tx_count == 0) {
        stop_transmitter();
        c.tx_busy = 0;
        return;
    }
    uint16_t tail = c.tx_tail;
    uint16_t count = c.tx_count;
    uint16_t sent = 0;
    while (sent < c.tx_burst_size && count > 0) {
        if (com_modem_status() & 1) break;
        reg_out(pc::THR, c.tx_queue[tail]);
        tail = uint16_t((tail + 1) & TX_WRAP);
        --count;
        ++sent;
        c.priority_queued = 0;
    }
    c.tx_busy = 1;
    c.tx_tail = tail;
    c.tx_count = count;
    if (sent < c.tx_burst_size) {
        stop_transmitter();
        c.tx_busy = 0;
    }
}

// One character from the caller, at interrupt time; the line status is the
// one the handler read with the interrupt's cause.
void receive_one(uint8_t kept_lsr) {
    ComState& c = com_state;
    if (!(kept_lsr & pc::LSR_DR)) return;
    uint8_t ch = reg_in(pc::RBR);
    door_idle_reset();
    if (ch == CTRL_K) {
        abort_seen = 1;
        if (abort_enabled) {
            stop_transmitter();
            com_purge_tx();
        }
        return;
    }
    abort_seen = 0;
    if (ch == XOFF) {
        c.xoff_received = 1;
        return;
    }
    if (c.xoff_received) {  // whatever follows XOFF lets output go on
        c.xoff_received = 0;
        c.resume_pending = 1;
        return;
    }
    if (c.resume_pending) {
        c.xoff_received = 0;
        c.resume_pending = 0;
        return;
    }
    if (c.xoff_sent) return;
    if (c.rx_count >= RX_DISCARD_AT) {
        c.rx_tail = uint16_t((c.rx_tail + 1) & RX_WRAP);
        --c.rx_count;
    }
    c.rx_queue[c.rx_head] = ch;
    c.rx_head = uint16_t((c.rx_head + 1) & RX_WRAP);
    ++c.rx_count;
    if (c.rx_count == COM_XOFF_AT) {
        c.xoff_sent = 1;
        tx_priority(XOFF);
    }
}

// The receive step of every interrupt cause that takes a character: the
// character, and then held output resumed if it released the caller's XOFF.
// The release can come with any cause (a transmit interrupt that finds a
// character waiting below the FIFO's trigger level, a CTS change), and
// without this kick the transmitter would stay off with output queued.
void receive_step(uint8_t kept_lsr) {
    receive_one(kept_lsr);
    if (com_state.resume_pending) {
        com_state.resume_pending = 0;
        kick_transmitter();
    }
}

void transmit_step(uint8_t kept_lsr) {
    if (!(kept_lsr & pc::LSR_THRE) || com_state.ier_shadow != IER_ALL) return;
    if (!(reg_in(pc::MSR) & pc::MSR_CTS)) {
        stop_transmitter();
        return;
    }
    tx_burst();
    if (com_state.xoff_received) stop_transmitter();
}

// False when the queue is full: the character was refused.
bool queue_char(uint8_t ch) {
    ComState& c = com_state;
    if (c.tx_count >= COM_TX_LIMIT) {
        c.tx_overflows = uint16_t(c.tx_overflows + 1);
        if (!c.xoff_received && !tx_stalled) kick_transmitter();
        return false;
    }
    bool was = pc::save_flags_cli();
    c.tx_queue[c.tx_head] = ch;
    c.tx_head = uint16_t((c.tx_head + 1) & TX_WRAP);
    c.tx_count = uint16_t(c.tx_count + 1);
    pc::restore_flags(was);
    if (dtr_state == 1 || !(reg_in(pc::IER) & pc::IER_THRE)) kick_transmitter();
    return true;
}

// Waits until the queue takes characters again. False: the text is given up
// (the session ends, the caller aborted, or the line is gone).
bool wait_for_room() {
    uint16_t n = com_state.tx_count ? com_state.tx_count : HOLD_POLLS_EMPTY;
    bool held = true;
    for (uint16_t i = 0; i < n; ++i) {
        if (door_ending) return false;
        if (abort_pending() || !com_state.xoff_received) {
            held = false;
            break;
        }
        pc::delay_ms(HOLD_POLL_MS);
        poll_local_keys();
    }
    if (held && com_modem_status() == 3) {
        tx_stalled = 1;
        door_ending = 1;
        carrier_lost = 1;
        return false;
    }
    uint16_t refused = com_state.tx_overflows;
    com_state.tx_overflows = 0;
    tx_stalled = 0;
    if (abort_pending()) return false;
    while (com_state.tx_busy && !abort_seen) {
        if (inactivity_timeout || door_ending) return false;
        if (com_modem_status() == 3) {
            door_ending = 1;
            carrier_lost = 1;
            return false;
        }
    }
    // Nothing moved (no transmit interrupt reaches the door, or the line
    // holds CTS off): let a timer tick pass, so the carrier watch, the
    // inactivity clock and the sysop's keys can end the wait, instead of
    // trying again at the same instant for ever. The queue is still full
    // meanwhile, and the sysop's communications page says so.
    if (com_state.tx_count >= COM_TX_LIMIT) {
        // The transmitter stands idle with the queue full: the line held CTS
        // off, and the carrier may have gone meanwhile (the caller stopped
        // reading, then hung up). A send that finds it gone is abandoned at
        // once, as while the transmitter runs, not after the carrier watch.
        if (com_modem_status() == 3) {
            door_ending = 1;
            carrier_lost = 1;
            return false;
        }
        com_state.tx_overflows = refused;
        // A millisecond at a time: a UART whose FIFO was still full when the
        // queue filled raises its transmit interrupt only once the FIFO has
        // gone, and then the queue moves at once; on a fast line all of it
        // goes in less than the tick, which must not stand idle after it.
        for (uint32_t ms = 0; ms < DRAIN_TICK_MS && com_state.tx_count >= COM_TX_LIMIT; ++ms)
            pc::delay_ms(1);
        poll_local_keys();
        if (door_ending || inactivity_timeout) return false;
    }
    com_state.tx_overflows = 0;
    return true;
}

// ---- opening ----

void hook(uint8_t n, pc::IntHandler* saved, pc::IntHandler handler) {
    *saved = pc::dos_get_vector(n);
    pc::dos_set_vector(n, handler);
}

void com_uart_open() {
    ComState& c = com_state;
    uart_program();
    if (!(reg_in(pc::MSR) & pc::MSR_DCD)) {
        // No one on the line: the caller hung up before the door started.
        door_ending = 1;
        carrier_lost = 1;
        c.port_active = 0;
        com_drop_dtr();
        return;
    }
    c.port_active = 1;
    hook(c.irq_vector, &c.saved_irq_vector, uart_isr);
    // Taken after the setup, so the restore at close leaves DTR raised.
    c.saved_lcr = reg_in(pc::LCR);
    c.saved_mcr = reg_in(pc::MCR);
    c.saved_pic_mask = pc::inb(pc::PIC_DATA_PORT);
    uart_program();
    pc::outb(pc::PIC_DATA_PORT, uint8_t(pc::inb(pc::PIC_DATA_PORT) & ~c.irq_mask_bit));
    pc::outb(pc::PIC_COMMAND_PORT, PIC_EOI);
}

void com_uart_close() {
    ComState& c = com_state;
    if (c.tx_count) {
        drain_unit = c.tx_count;
        carrier_watch_on();
        com_drain();
    }
    pc::cli();
    reg_out(pc::IER, 0);
    reg_in(pc::RBR);
    reg_out(pc::LCR, c.saved_lcr);
    reg_out(pc::MCR, carrier_lost ? uint8_t(c.saved_mcr & MCR_AFTER_LOSS) : c.saved_mcr);
    if (c.tx_burst_size == BURST_FIFO) {
        reg_out(pc::FCR, pc::FCR_ENABLE);
        reg_out(pc::FCR, 0);
    }
    uint8_t mask = pc::inb(pc::PIC_DATA_PORT);
    mask = uint8_t((mask & ~c.irq_mask_bit) | (c.saved_pic_mask & c.irq_mask_bit));
    pc::outb(pc::PIC_DATA_PORT, mask);
    pc::dos_set_vector(c.irq_vector, c.saved_irq_vector);
}

void com_fossil_close() {
    fossil_call(FOSSIL_FLUSH);
    fossil_init(uint16_t(com_state.fossil_init_fn + 0x100), uint16_t(door_session.com_port));
}

// ---- the port argument ----

int fossil_select(int16_t port_index) {
    door_session.com_port = port_index;
    if (fossil_init(com_state.fossil_init_fn, uint16_t(port_index)) != FOSSIL_PRESENT) {
        com_state.fossil_init_fn = 0x0400;
        if (fossil_init(com_state.fossil_init_fn, uint16_t(port_index)) != FOSSIL_PRESENT) {
            com_state.use_fossil = 0;
            door_session.local_mode = 1;
            return 8;
        }
    }
    com_state.use_fossil = 1;
    com_state.port_active = 1;
    return 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int syntax_error() {
    door_session.local_mode = 1;
    return 7;
}

// What one candidate says, without acting on it; false for a syntax error.
bool read_one(char* port_text, PortSpec* out) {
    // Fields are split in place: the colons among the first 12 characters
    // become NULs; there must be exactly two.
    int colons = 0;
    int third = -1;
    for (int i = 0; i < 12 && port_text[i]; ++i) {
        if (port_text[i] != ':') continue;
        port_text[i] = 0;
        if (++colons == 2) third = i + 1;
    }
    if (colons != 2) return false;
    char address[5] = {0};
    for (int i = 0; i < 4 && port_text[5 + i]; ++i) address[i] = port_text[5 + i];
    const char* irq_field = port_text + third;
    if (address[0] == 'F') {
        // The driver's port index is one digit: COM1 is 0. Anything else
        // would hand the driver a port number that names no port at all.
        if (irq_field[0] < '1' || irq_field[0] > '9') return false;
        out->fossil = true;
        out->fossil_index = int16_t(irq_field[0] - '1');
        return true;
    }

    uint16_t base = 0;
    for (int i = 0; address[i] && hex_value(address[i]) >= 0; ++i)
        base = uint16_t(base * 16 + hex_value(address[i]));
    int irq = 0;
    for (int i = 0; i < 2 && irq_field[i] >= '0' && irq_field[i] <= '9'; ++i)
        irq = irq * 10 + (irq_field[i] - '0');
    // IRQ 0 is the timer: its vector is the one the door hooks for its own
    // clock, and the port's handler in its place would leave the vectors
    // wrong after the close.
    if (irq >= 8 || irq == 0) return false;
    out->fossil = false;
    out->base = base;
    out->irq = int16_t(irq);
    return true;
}

int parse_one(char* port_text) {
    PortSpec port;
    if (!read_one(port_text, &port)) return syntax_error();
    if (port.fossil) return fossil_select(port.fossil_index);
    com_state.port_base = port.base;
    com_state.port_irq = port.irq;
    com_state.irq_vector = uint8_t(port.irq + 8);
    com_state.irq_mask_bit = uint8_t(1u << port.irq);
    com_state.custom_port = 1;
    door_session.local_mode = 0;
    return 0;
}

// The candidate copied (at most 15 characters) and upper-cased; true when it
// is a port specification at all.
bool take_candidate(const char* arg, char* out) {
    if (!arg || !arg[0]) return false;
    memset(out, 0, 16);
    for (int i = 0; i < 15 && arg[i]; ++i) out[i] = arg[i];
    ascii_upper_in_place(out);
    return strstr(out, "PORT") != nullptr;
}

}  // namespace

int parse_port_spec(const char* first, const char* second) {
    char port_text[16];
    if (take_candidate(first, port_text) || take_candidate(second, port_text))
        return parse_one(port_text);
    return 0;
}

int read_port_spec(const char* first, const char* second, PortSpec* out) {
    char port_text[16];
    if (!take_candidate(first, port_text) && !take_candidate(second, port_text)) return 0;
    return read_one(port_text, out) ? 1 : -1;
}

void com_open(int16_t port) {
    if (!door_session.local_mode && !com_state.use_fossil) {
        bool known = true;
        if (!com_state.custom_port) {
            if (port >= 1 && port <= 4) {
                const StandardPort& p = standard_ports[port - 1];
                com_state.port_base = p.base;
                com_state.port_irq = p.irq;
                com_state.irq_vector = uint8_t(8 + p.irq);
                com_state.irq_mask_bit = uint8_t(1u << p.irq);
            } else {
                known = false;
            }
        }
        // Opening twice would save the door's own handler as the IRQ's.
        if (known && !com_state.port_active) com_uart_open();
    }
    com_state.xoff_sent = 0;
    com_state.xoff_received = 0;
    com_state.tx_overflows = 0;
    abort_seen = 0;
    carrier_watch = 1;
    // Hooking twice would save the door's own handlers as the ones to chain
    // to, and every call through them would never end.
    if (com_state.vectors_hooked) return;
    hook(0x08, &com_state.saved_timer_vector, door_handlers.timer);
    hook(0x10, &com_state.saved_video_vector, door_handlers.video);
    hook(0x21, &com_state.saved_dos_vector, door_handlers.dos);
    hook(0x23, &com_state.saved_break_vector, door_handlers.brk);
    com_state.vectors_hooked = 1;
}

void com_close() {
    if (fossil_active())
        com_fossil_close();
    else if (uart_active())
        com_uart_close();
    com_state.port_active = 0;
    if (com_state.vectors_hooked) {
        pc::cli();
        pc::dos_set_vector(0x08, com_state.saved_timer_vector);
        pc::dos_set_vector(0x10, com_state.saved_video_vector);
        pc::dos_set_vector(0x21, com_state.saved_dos_vector);
        pc::dos_set_vector(0x23, com_state.saved_break_vector);
        com_state.vectors_hooked = 0;
    }
    pc::sti();
}

void uart_setup() {
    if (uart_active()) uart_program();
}

void uart_isr(pc::Regs&) {
    uint8_t iir = reg_in(pc::IIR);
    uint8_t lsr = reg_in(pc::LSR);
    while (!(iir & 0x01)) {
        switch ((iir >> 1) & 0x03) {
        case 0:  // modem status
            if (reg_in(pc::MSR) & pc::MSR_CTS) {
                kick_transmitter();
                if (com_state.xoff_received) {
                    com_state.xoff_received = 0;
                    com_state.resume_pending = 1;
                }
                transmit_step(lsr);
            } else {
                stop_transmitter();
            }
            receive_step(lsr);
            break;
        case 1:  // holding register empty
            transmit_step(lsr);
            receive_step(lsr);
            break;
        case 2:  // received data (or the FIFO's time-out)
            receive_step(lsr);
            break;
        case 3:  // line status
            if (reg_in(pc::LSR) & pc::LSR_ERRORS) reg_in(pc::MSR);
            break;
        }
        lsr = reg_in(pc::LSR);
        iir = reg_in(pc::IIR);
    }
    pc::cli();
    pc::outb(pc::PIC_COMMAND_PORT, PIC_EOI);
    // Writing IER again re-arms a transmit interrupt that an 8250 dropped.
    reg_out(pc::IER, 0);
    reg_out(pc::IER, com_state.ier_shadow);
}

// ---- sending and receiving ----

void com_send_char(uint8_t ch) {
    if (!sending_possible()) return;
    if (com_state.use_fossil) {
        fossil_call(FOSSIL_TRANSMIT, ch);
        return;
    }
    if (com_tx_free() == 0) return;
    queue_char(ch);
}

void com_send_string(const char* text) {
    if (!sending_possible()) return;
    if (com_state.use_fossil) {
        for (const char* p = text; *p; ++p) fossil_call(FOSSIL_TRANSMIT, uint8_t(*p));
        return;
    }
    if (com_state.tx_count >= COM_TX_LIMIT && !wait_for_room()) return;
    for (const char* p = text; *p;) {
        if (abort_pending()) break;
        if (queue_char(uint8_t(*p))) {
            ++p;
            continue;
        }
        if (!wait_for_room()) return;  // then the refused character again
    }
    if (!abort_enabled) abort_seen = 0;
}

uint8_t com_read_char() {
    if (!sending_possible()) return 0;
    if (com_state.use_fossil) {
        uint16_t answer = fossil_call(FOSSIL_RECEIVE);
        if (answer == FOSSIL_NOTHING) return 0;
        door_idle_reset();
        return uint8_t(answer);
    }
    ComState& c = com_state;
    bool was = pc::save_flags_cli();
    if (c.rx_count == 0) {
        pc::restore_flags(was);
        return 0;
    }
    uint8_t ch = c.rx_queue[c.rx_tail];
    c.rx_tail = uint16_t((c.rx_tail + 1) & RX_WRAP);
    --c.rx_count;
    if (c.xoff_sent && c.rx_count <= COM_XON_AT) {
        c.xoff_sent = 0;
        tx_priority(XON);
    }
    pc::restore_flags(was);
    return ch;
}

uint16_t com_rx_count() {
    if (!sending_possible()) return 0;
    if (com_state.use_fossil) return uint16_t(fossil_call(FOSSIL_PEEK) + 1);
    return com_state.rx_count;
}

uint16_t com_tx_count() { return com_state.tx_count; }

uint16_t com_tx_free() {
    if (!com_state.port_active || com_state.tx_count >= COM_TX_LIMIT) return 0;
    return uint16_t(COM_TX_LIMIT - com_state.tx_count);
}

void com_purge_rx() {
    if (!sending_possible()) return;
    if (com_state.use_fossil) {
        fossil_call(FOSSIL_PURGE_INPUT);
        return;
    }
    bool was = pc::save_flags_cli();
    com_state.rx_head = com_state.rx_tail = com_state.rx_count = 0;
    // A caller held off by our XOFF would wait for an XON that reading can
    // no longer bring: the ring is empty now, so it may go on.
    if (com_state.xoff_sent) {
        com_state.xoff_sent = 0;
        tx_priority(XON);
    }
    pc::restore_flags(was);
}

void com_purge_tx() {
    if (!sending_possible()) return;
    bool was = pc::save_flags_cli();
    ComState& c = com_state;
    // An XON or XOFF not sent yet is flow control, not output: dropping it
    // would leave the caller typing into a door that believes it held off
    // (or held off by a door that believes it let go).
    const bool flow_waiting = c.priority_queued && c.tx_count > 0;
    const uint8_t flow = c.tx_queue[c.tx_tail];
    c.tx_head = c.tx_tail = c.tx_count = 0;
    c.tx_busy = 0;
    c.priority_queued = 0;
    if (flow_waiting) {
        c.tx_queue[0] = flow;
        c.tx_head = 1;
        c.tx_count = 1;
        c.priority_queued = 1;
        if (!c.use_fossil) kick_transmitter();
    }
    pc::restore_flags(was);
}

// ---- line supervision ----

int16_t com_modem_status() {
    if (!sending_possible()) return 0;
    uint8_t msr;
    if (com_state.use_fossil) {
        msr = uint8_t(fossil_call(FOSSIL_STATUS));
    } else {
        reg_out(pc::MCR, MCR_SESSION);
        dtr_state = 1;
        msr = reg_in(pc::MSR);
    }
    bool cts = msr & pc::MSR_CTS;
    bool dcd = msr & pc::MSR_DCD;
    dsr_state = (msr & pc::MSR_DSR) ? 1 : 0;
    tx_stalled = cts ? 0 : 1;
    dcd_state = dcd ? 1 : 0;
    if (cts && dcd) return 0;
    if (cts) return carrier_watch ? 3 : 0;
    return dcd ? 1 : 3;
}

int16_t com_carrier() {
    // Without a port there is no line whose carrier could drop.
    if (!sending_possible()) return 1;
    return (modem_status_byte() & pc::MSR_DCD) ? 1 : 0;
}

void com_drop_dtr() {
    if (com_state.use_fossil)
        fossil_call(FOSSIL_DTR, 0);
    else
        reg_out(pc::MCR, uint8_t(reg_in(pc::MCR) & ~MCR_SESSION));
    dtr_state = 0;
}

void com_raise_dtr() {
    if (com_state.use_fossil)
        fossil_call(FOSSIL_DTR, 1);
    else
        uart_program();
    dtr_state = 1;
}

bool com_output_sent() {
    if (!sending_possible()) return true;
    if (com_state.tx_count) return false;
    if (com_state.use_fossil) return (fossil_call(FOSSIL_STATUS) >> 8) & FOSSIL_OUTPUT_EMPTY;
    return reg_in(pc::LSR) & pc::LSR_TEMT;
}

int16_t com_drain() {
    ComState& c = com_state;
    int passes = 0;
    int16_t result = 0;
    uint16_t last_count = c.tx_count;
    uint32_t still_ms = 0;  // time the queue has not moved
    enum {
        CHECK_LINE,
        POLL,
        TIMED_PASS,
        HOLDING_EMPTY,
        DONE
    } step = CHECK_LINE;
    while (step != DONE) {
        switch (step) {
        case CHECK_LINE:
            if (carrier_watch && carrier_lost) {
                step = DONE;
                break;
            }
            [[fallthrough]];
        case POLL:
            poll_local_keys();
            // A break (the BBS's SIGTERM) ends the program now: the queue
            // would take as long as the line's rate says, 17 s at 2400.
            if (door_ending || break_ending) {
                step = DONE;
                break;
            }
            if (c.tx_busy && c.tx_count == 0) {
                step = HOLDING_EMPTY;
            } else if (c.tx_busy && (modem_status_byte() & pc::MSR_CTS)) {
                passes = 0;  // a moving transmitter is waited for without limit
                step = CHECK_LINE;
            } else {
                step = TIMED_PASS;
            }
            break;
        case TIMED_PASS: {
            poll_local_keys();
            if (c.tx_count == 0) {
                step = HOLDING_EMPTY;
                break;
            }
            ++passes;
            step = passes >= DRAIN_PASSES ? DONE : POLL;
            if (step == DONE) result = 1;
            for (uint16_t i = 0; i < drain_unit; ++i) {
                pc::delay_ms(DRAIN_TICK_MS);
                poll_local_keys();
                if (door_ending) {
                    result = 0;
                    step = DONE;
                    break;
                }
                if (c.tx_count == 0) {
                    result = 0;
                    step = HOLDING_EMPTY;
                    break;
                }
                still_ms = c.tx_count < last_count ? 0 : still_ms + DRAIN_TICK_MS;
                last_count = c.tx_count;
                if (still_ms >= DRAIN_GIVE_UP_MS) {
                    result = 1;
                    step = DONE;
                    break;
                }
            }
            break;
        }
        case HOLDING_EMPTY:
            // FOSSIL: the driver's own buffer is not this one; an empty ring
            // is all there is to wait for.
            if (c.use_fossil || (reg_in(pc::LSR) & pc::LSR_THRE))
                step = DONE;
            else
                step = TIMED_PASS;
            break;
        case DONE:
            break;
        }
    }
    tx_stalled = result;
    return result;
}

void com_put_direct(uint8_t ch) {
    if (com_state.use_fossil) {
        fossil_call(FOSSIL_TRANSMIT, ch);
        return;
    }
    bool was = pc::save_flags_cli();
    reg_out(pc::THR, ch);
    pc::restore_flags(was);
}

void com_send_echo(uint8_t ch) {
    if (door_session.screen_display) pc::bios_teletype(ch);
    if (!sending_possible() || com_state.tx_busy) return;
    // A hang-up the warning bell finds is a lost carrier, as the carrier
    // watch's would be: door_exit then ends the call as dropped.
    if (!com_carrier()) {
        carrier_lost = 1;
        door_ending = 1;
        return;
    }
    if (inactivity_timeout) {
        door_ending = 1;
        return;
    }
    if (!com_state.use_fossil)
        while (!(reg_in(pc::LSR) & pc::LSR_THRE))
            if (inactivity_timeout) return;
    com_put_direct(ch);
}

void com_send_string_direct(const char* text) {
    if (!sending_possible()) return;
    bool was = pc::save_flags_cli();
    com_state.tx_head = com_state.tx_tail = com_state.tx_count = 0;
    com_state.priority_queued = 0;
    pc::restore_flags(was);
    carrier_watch = 0;
    drain_unit = 5;
    // The drain gives up at once while the session is ending, and the hang-up
    // runs just then: each character still waits for the holding register,
    // and the last one for the wire, so the close cannot cut the modem's
    // command short.
    for (const char* p = text; *p; ++p) {
        if (!com_state.use_fossil) wait_holding_register_empty();
        com_put_direct(uint8_t(*p));
        com_drain();
    }
    if (!com_state.use_fossil)
        while (!(reg_in(pc::LSR) & pc::LSR_TEMT)) {
        }
}

void com_hangup() {
    if (!sending_possible()) return;
    com_drop_dtr();
    pc::delay_ms(2000);
    com_raise_dtr();
    pc::delay_ms(1000);
    com_send_string_direct("ATH1\r");
}

void com_abort_on() {
    abort_enabled = 1;
    if (fossil_active()) fossil_call(FOSSIL_BREAK_CHECK, 1);
}

void com_abort_off() {
    abort_enabled = 0;
    abort_seen = 0;
    if (fossil_active()) fossil_call(FOSSIL_BREAK_CHECK, 0);
}

int16_t com_abort_check(uint16_t last_key) {
    if (last_key == CTRL_K) return 1;
    if (!fossil_active()) return abort_seen ? 1 : 0;
    abort_seen = fossil_call(FOSSIL_BREAK_CHECK, 0) ? 1 : 0;
    if (abort_seen) fossil_call(FOSSIL_BREAK_CHECK, 2);
    return abort_seen;
}

void carrier_watch_off() {
    bool was = pc::save_flags_cli();
    timer_busy = 1;
    carrier_watch = 0;
    pc::restore_flags(was);
}

void carrier_watch_on() {
    bool was = pc::save_flags_cli();
    timer_busy = 0;
    carrier_watch = 1;
    pc::restore_flags(was);
}

void break_handler(pc::Regs& /*r*/) {
    // A break right after a hang-up (SIGHUP, SIGTERM) ends the call as the
    // carrier check would, only sooner.
    if (carrier_watch && !carrier_lost && !com_carrier()) {
        carrier_lost = 1;
        exit_reason = EXIT_CARRIER_LOST;
    }
    break_ending = 1;
    door_ending = 1;
}
