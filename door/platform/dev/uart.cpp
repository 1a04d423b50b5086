#include "door/platform/dev/uart.h"

#include <cassert>
#include <utility>

#include "door/platform/cpu/notice.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/pic.h"
#include "door/platform/dev/uart_regs.h"

namespace pc {

namespace {

Uart uarts[SERIAL_PORTS];

static_assert(LINE_PARITY_ERROR == LSR_PE && LINE_FRAMING_ERROR == LSR_FE && LINE_BREAK == LSR_BI,
              "the line hands its errors over in the LSR's bit positions");

constexpr int TRIGGER[4] = {1, 4, 8, 14};
// What FCR keeps of a write: the reset bits act once and are not stored.
constexpr uint8_t FCR_KEPT = FCR_TRIGGER | FCR_DMA_MODE | FCR_ENABLE;

// Status reads in a row with nothing changed before time is let move on:
// the interrupt handler's own re-reads stay below this.
constexpr int BUSY_WAIT_STREAK = 2;

// A FIFO position: the heads and counts are never negative, and the size
// is a power of two, so the wrap is a mask (a signed remainder is not).
static_assert((UART_FIFO_SIZE & (UART_FIFO_SIZE - 1)) == 0, "the FIFO wraps by a mask");
int fifo_slot(int at) { return at & (UART_FIFO_SIZE - 1); }

int rx_capacity(const Uart& u) { return uart_fifo_enabled(u) ? UART_FIFO_SIZE : 1; }

bool loop_mode(const Uart& u) { return (u.mcr & MCR_LOOP) != 0; }

uint64_t char_ns(const Uart& u) { return u.line ? line_char_ns(*u.line) : 0; }

// Asked after nearly every register access: what nothing enables (the
// common case while a driver holds its interrupts off) answers at once.
[[gnu::always_inline]] inline uint8_t iir_cause(const Uart& u) {
    if (u.ier == 0) return IIR_NONE;
    if ((u.ier & IER_RLS) && (u.lsr_errors & LSR_ERRORS)) return IIR_RLS;
    if ((u.ier & IER_RDA) && (u.rx_count > 0 || u.timeout)) {
        int level = uart_fifo_enabled(u) ? TRIGGER[u.fcr >> FCR_TRIGGER_SHIFT] : 1;
        if (u.rx_count >= level) return IIR_RDA;
        if (u.timeout) return IIR_TIMEOUT;
    }
    if ((u.ier & IER_THRE) && u.thre_pending) return IIR_THRE;
    if ((u.ier & IER_MSR) && (u.msr & MSR_DELTAS)) return IIR_MSR;
    return IIR_NONE;
}

// The IRQ pin follows the pending causes; on a PC the OUT2 output gates it
// onto the bus, and in loop mode OUT2 is held inactive.
void update_irq(Uart& u) {
    u.cause = iir_cause(u);
    bool level = u.cause != IIR_NONE && (u.mcr & (MCR_OUT2 | MCR_LOOP)) == MCR_OUT2;
    if (level == u.irq_out) return;
    u.irq_out = level;
    if (level)
        pic_raise(u.irq);
    else
        pic_lower(u.irq);
}

// Modem inputs: the line's, or in loop mode the chip's own outputs.
void update_msr(Uart& u) {
    bool cts, dsr, ri, dcd;
    if (loop_mode(u)) {
        cts = u.mcr & MCR_RTS;
        dsr = u.mcr & MCR_DTR;
        ri = u.mcr & MCR_OUT1;
        dcd = u.mcr & MCR_OUT2;
    } else {
        LineInputs in = u.line ? u.line->in : LineInputs{};
        cts = in.cts;
        dsr = in.dsr;
        ri = in.ri;
        dcd = in.dcd;
    }
    uint8_t now = uint8_t((cts ? MSR_CTS : 0) | (dsr ? MSR_DSR : 0) | (ri ? MSR_RI : 0) |
                          (dcd ? MSR_DCD : 0));
    uint8_t was = u.msr & MSR_STATES;
    uint8_t delta = u.msr & MSR_DELTAS;
    if ((now ^ was) & MSR_CTS) delta |= MSR_DCTS;
    if ((now ^ was) & MSR_DSR) delta |= MSR_DDSR;
    if ((was & MSR_RI) && !(now & MSR_RI)) delta |= MSR_TERI;  // trailing edge of RI only
    if ((now ^ was) & MSR_DCD) delta |= MSR_DDCD;
    if (now != was) ++u.activity;
    u.msr = uint8_t(now | delta);
}

void drive_line_outputs(Uart& u) {
    if (!u.line) return;
    // In loop mode the outputs to the modem are forced inactive.
    bool dtr = !loop_mode(u) && (u.mcr & MCR_DTR);
    bool rts = !loop_mode(u) && (u.mcr & MCR_RTS);
    line_set_outputs(*u.line, dtr, rts);
}

void restart_timeout(Uart& u);

void timeout_due(void* p) {
    Uart& u = *static_cast<Uart*>(p);
    u.timeout_event = 0;
    if (uart_fifo_enabled(u) && u.rx_count > 0) {
        u.timeout = true;
        ++u.activity;
        update_irq(u);
    }
}

// Four character times without a character in or out of the receive FIFO.
// On an unpaced line that is no time at all: the next entry point.
void restart_timeout(Uart& u) {
    if (u.timeout_event) cancel_event(u.timeout_event);
    u.timeout_event = 0;
    if (uart_fifo_enabled(u) && u.rx_count > 0)
        u.timeout_event = schedule_at(now() + 4 * char_ns(u), timeout_due, &u);
}

void rx_clear(Uart& u) {
    u.rx_head = u.rx_count = 0;
    u.timeout = false;
    restart_timeout(u);
}

// The character now at the top of the receive FIFO reports its errors.
void top_errors(Uart& u) {
    if (u.rx_count > 0) u.lsr_errors |= u.rx_err[u.rx_head];
}

void rx_store(Uart& u, uint8_t byte, uint8_t errors) {
    errors &= LSR_ERRORS & ~LSR_OE;
    if (u.rx_count == rx_capacity(u)) {
        u.lsr_errors |= LSR_OE;
        // Without a FIFO the new character overwrites the holding register;
        // a full FIFO keeps its contents and the new character is lost.
        if (!uart_fifo_enabled(u)) {
            u.rx[u.rx_head] = byte;
            u.rx_err[u.rx_head] = errors;
            u.lsr_errors |= errors;
        }
    } else {
        int slot = fifo_slot(u.rx_head + u.rx_count);
        u.rx[slot] = byte;
        u.rx_err[slot] = errors;
        if (++u.rx_count == 1) top_errors(u);
    }
    ++u.activity;
    restart_timeout(u);
    update_irq(u);
}

void tx_start(Uart& u, Nanos from);

void tx_finish(Uart& u) {
    u.tsr_full = false;
    ++u.activity;
    if (loop_mode(u))
        rx_store(u, u.tsr, 0);
    else if (u.line)
        line_transmit(*u.line, u.tsr);
}

void tx_done(void* p) {
    Uart& u = *static_cast<Uart*>(p);
    u.tx_event = 0;
    tx_finish(u);
    tx_start(u, line_paced_start(*u.line, u.tx_free_at));
    if (!u.tsr_full) u.tx_idle_seen = now();
    update_irq(u);
}

// Move the next character from the holding register (or FIFO) into the
// shift register. The holding register empties at that moment, which is
// when the THR-empty interrupt is raised. On a paced line the character
// takes one character time from `from`.
void tx_start(Uart& u, Nanos from) {
    while (!u.tsr_full && u.tx_count > 0) {
        u.tsr = u.tx[u.tx_head];
        u.tx_head = fifo_slot(u.tx_head + 1);
        u.tsr_full = true;
        if (--u.tx_count == 0) u.thre_pending = true;
        uint64_t t = char_ns(u);
        if (t == 0) {
            tx_finish(u);
        } else {
            u.tx_free_at = from + t;
            u.tx_event = schedule_at(u.tx_free_at, tx_done, &u, line_wake_slack(*u.line),
                                     line_wake_slack(*u.line));
        }
    }
}

void tx_clear(Uart& u) {
    bool had = u.tx_count > 0;
    u.tx_head = u.tx_count = 0;
    if (had) u.thre_pending = true;
}

uint8_t lsr_value(const Uart& u) {
    uint8_t v = u.lsr_errors;
    if (u.rx_count > 0) v |= LSR_DR;
    if (u.tx_count == 0) v |= LSR_THRE;
    if (u.tx_count == 0 && !u.tsr_full) v |= LSR_TEMT;
    if (uart_fifo_enabled(u))
        for (int i = 0; i < u.rx_count; ++i)
            if (u.rx_err[fifo_slot(u.rx_head + i)]) v |= LSR_FIFO_ERROR;
    return v;
}

// A program that polls a status register in a loop waits for the device to
// change, and nothing changes until time moves: after a few reads with
// nothing changed in between (the chip, the value, the machine) the guest
// parks until the next thing that can change it (on the virtual clock time
// jumps; on the host clock the door sleeps, still hearing its descriptors).
// Reads with an event or a wait between them are no busy-wait: a timer
// handler that looks at the carrier every half second must not park.
void note_status_read(Uart& u, uint8_t value, uint32_t* seen, uint8_t* last, int* streak,
                      uint32_t* progress) {
    if (*seen == u.activity && *last == value && *progress == machine_progress())
        ++*streak;
    else
        *streak = 0;
    if (*streak >= BUSY_WAIT_STREAK) wait_next_event();
    *seen = u.activity;
    *last = value;
    *progress = machine_progress();
}

uint8_t read_rbr(Uart& u) {
    if (u.rx_count == 0) return u.rbr_last;
    uint8_t b = u.rx[u.rx_head];
    u.rx_head = fifo_slot(u.rx_head + 1);
    --u.rx_count;
    u.rbr_last = b;
    top_errors(u);
    u.timeout = false;
    ++u.activity;
    restart_timeout(u);
    update_irq(u);
    if (u.line) line_rx_drained(*u.line);
    return b;
}

void write_thr(Uart& u, uint8_t v) {
    if (u.tx_count == (uart_fifo_enabled(u) ? UART_FIFO_SIZE : 1)) {
        notice_once("UART: transmit holding register written while full; character lost");
        return;
    }
    u.tx[fifo_slot(u.tx_head + u.tx_count)] = v;
    ++u.tx_count;
    u.thre_pending = false;
    ++u.activity;
    // Where a character would start matters only to one that finds the
    // shift register free on a paced line (and asking costs a clock read).
    if (!u.tsr_full)
        tx_start(u, char_ns(u) ? line_free_start(*u.line, u.tx_free_at, u.tx_idle_seen) : 0);
    update_irq(u);
}

void write_fcr(Uart& u, uint8_t v) {
    if (u.model != UartModel::Ns16550A) return;  // no such register on the 8250
    bool was = u.fcr & FCR_ENABLE;
    bool on = v & FCR_ENABLE;
    if (was != on) {
        // Switching the FIFOs on or off empties both.
        u.fcr = uint8_t(v & FCR_KEPT);
        rx_clear(u);
        tx_clear(u);
    } else if (on) {
        u.fcr = uint8_t(v & FCR_KEPT);
        if (v & FCR_RESET_RX) rx_clear(u);
        if (v & FCR_RESET_TX) tx_clear(u);
    }
    ++u.activity;
    update_irq(u);
}

// The registers, one entry each: what a read and a write at that offset do.
uint8_t read_rbr_dll(Uart& u) { return (u.lcr & LCR_DLAB) ? u.dll : read_rbr(u); }
uint8_t read_ier_dlm(Uart& u) { return (u.lcr & LCR_DLAB) ? u.dlm : u.ier; }

uint8_t read_iir(Uart& u) {
    uint8_t cause = u.cause;
    assert(cause == iir_cause(u));
    if (cause == IIR_THRE) {
        u.thre_pending = false;
        ++u.activity;
        update_irq(u);
    }
    return uint8_t(cause | (uart_fifo_enabled(u) ? IIR_FIFOS_ON : 0x00));
}

uint8_t read_lcr(Uart& u) { return u.lcr; }
uint8_t read_mcr(Uart& u) { return u.mcr; }

uint8_t read_lsr(Uart& u) {
    uint8_t v = lsr_value(u);
    if (u.lsr_errors) {
        u.lsr_errors = 0;
        ++u.activity;
        update_irq(u);
    }
    note_status_read(u, v, &u.lsr_seen, &u.lsr_last, &u.lsr_streak, &u.lsr_progress);
    return v;
}

uint8_t read_msr(Uart& u) {
    uint8_t v = u.msr;
    if (u.msr & MSR_DELTAS) {
        u.msr &= MSR_STATES;
        ++u.activity;
        update_irq(u);
    }
    note_status_read(u, v, &u.msr_seen, &u.msr_last, &u.msr_streak, &u.msr_progress);
    return v;
}

uint8_t read_scr(Uart& u) { return u.scr; }

void write_thr_dll(Uart& u, uint8_t v) {
    if (u.lcr & LCR_DLAB)
        u.dll = v;
    else
        write_thr(u, v);
}

void write_ier_dlm(Uart& u, uint8_t v) {
    if (u.lcr & LCR_DLAB) {
        u.dlm = v;
        return;
    }
    if ((v & IER_BITS) != u.ier) ++u.activity;
    u.ier = v & IER_BITS;
    // Enabling the THR-empty interrupt while the holding register is
    // empty raises it at once: drivers re-arm it by writing IER.
    if ((v & IER_THRE) && u.tx_count == 0) u.thre_pending = true;
    update_irq(u);
}

void write_lcr(Uart& u, uint8_t v) { u.lcr = v; }

void write_mcr(Uart& u, uint8_t v) {
    uint8_t was = u.mcr;
    u.mcr = v & MCR_BITS;
    if (u.mcr == was) return;
    ++u.activity;
    drive_line_outputs(u);
    update_msr(u);
    update_irq(u);
}

void write_status(Uart&, uint8_t) {
    notice_once("UART: write to a read-only register (LSR or MSR)");
}
void write_scr(Uart& u, uint8_t v) { u.scr = v; }

struct Register {
    uint8_t (*read)(Uart& u);
    void (*write)(Uart& u, uint8_t v);
};

constexpr Register REGISTERS[UART_REGISTERS] = {
    {read_rbr_dll, write_thr_dll},  // +0
    {read_ier_dlm, write_ier_dlm},  // +1
    {read_iir, write_fcr},          // +2
    {read_lcr, write_lcr},          // +3
    {read_mcr, write_mcr},          // +4
    {read_lsr, write_status},       // +5
    {read_msr, write_status},       // +6
    {read_scr, write_scr},          // +7
};
static_assert(RBR == 0 && IER == 1 && IIR == 2 && FCR == 2 && LCR == 3 && MCR == 4 && LSR == 5 &&
                  MSR == 6 && SCR == 7,
              "the table is in register order");

// Each register is a port of its own on the bus, so that an access goes
// straight to that register's work.
template <int OFFSET>
uint8_t port_read(void* dev, uint16_t) {
    return REGISTERS[OFFSET].read(*static_cast<Uart*>(dev));
}

template <int OFFSET>
void port_write(void* dev, uint16_t, uint8_t v) {
    REGISTERS[OFFSET].write(*static_cast<Uart*>(dev), v);
}

template <int... OFFSET>
void map_registers(Uart& u, std::integer_sequence<int, OFFSET...>) {
    (map_ports(uint16_t(u.base + OFFSET), 1,
               PortHandler{port_read<OFFSET>, port_write<OFFSET>, &u}),
     ...);
}

void line_receive(void* dev, uint8_t byte, uint8_t errors) {
    uart_receive(*static_cast<Uart*>(dev), byte, errors);
}
void line_inputs(void* dev) { uart_inputs_changed(*static_cast<Uart*>(dev)); }
int line_room(void* dev) { return uart_rx_room(*static_cast<Uart*>(dev)); }

}  // namespace

Uart* serial_uart(int n) { return n >= 1 && n <= SERIAL_PORTS ? &uarts[n - 1] : nullptr; }

bool uart_fifo_enabled(const Uart& u) {
    return u.model == UartModel::Ns16550A && (u.fcr & FCR_ENABLE);
}

void uart_init(Uart& u, UartModel model, uint16_t base, int irq, Line* line) {
    if (u.timeout_event) cancel_event(u.timeout_event);
    if (u.tx_event) cancel_event(u.tx_event);
    if (u.line && u.line->device.dev == &u) u.line->device = LineDevice{};
    u = Uart{};
    u.model = model;
    u.base = base;
    u.irq = irq;
    u.line = line;
    u.lcr = LCR_8N1;
    uint32_t rate = line && line->rate_bps ? line->rate_bps : 9600;
    uint32_t divisor = rate >= 115200 ? 1 : 115200 / rate;
    u.dll = uint8_t(divisor);
    u.dlm = uint8_t(divisor >> 8);
    u.mcr = MCR_DTR | MCR_RTS;
    if (line) {
        line->device = LineDevice{line_receive, line_inputs, line_room, &u};
        drive_line_outputs(u);
    }
    update_msr(u);
    u.msr &= MSR_STATES;  // no deltas at power-on
    map_registers(u, std::make_integer_sequence<int, UART_REGISTERS>{});
}

uint8_t uart_read(Uart& u, int offset) {
    return offset >= 0 && offset < UART_REGISTERS ? REGISTERS[offset].read(u) : 0xFF;
}

void uart_write(Uart& u, int offset, uint8_t v) {
    if (offset >= 0 && offset < UART_REGISTERS) REGISTERS[offset].write(u, v);
}

void uart_receive(Uart& u, uint8_t byte, uint8_t errors) {
    if (loop_mode(u)) return;  // the receiver listens to the chip's own transmitter
    rx_store(u, byte, errors);
}

void uart_inputs_changed(Uart& u) {
    update_msr(u);
    update_irq(u);
}

int uart_rx_room(const Uart& u) {
    if (loop_mode(u)) return 0;
    return rx_capacity(u) - u.rx_count;
}

}  // namespace pc
