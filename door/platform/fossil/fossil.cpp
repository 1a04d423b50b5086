#include "door/platform/fossil/fossil.h"

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dev/line.h"

namespace pc {

namespace {

constexpr uint16_t INFO = 0x051D;  // BX of the initialise answer: revision 5, functions to 1Dh
constexpr uint16_t NOTHING = 0xFFFF;
constexpr uint8_t CTRL_C = 0x03, CTRL_K = 0x0B;

// Status bits (function 03h): AH the line, AL the modem as the UART's MSR.
constexpr uint8_t ST_DATA_READY = 0x01;
constexpr uint8_t ST_OVERRUN = 0x02;
constexpr uint8_t ST_ROOM = 0x20;
constexpr uint8_t ST_EMPTY = 0x40;
constexpr uint8_t MS_ALWAYS = 0x08;
constexpr uint8_t MS_CTS = 0x10, MS_DSR = 0x20, MS_RI = 0x40, MS_DCD = 0x80;

// Output that has stopped moving is given up after this long by a flush:
// the door's close must not hang on a line that holds CTS off for good.
constexpr Nanos FLUSH_GIVE_UP = 10 * NS_PER_SEC;

struct Ring {
    uint8_t bytes[FOSSIL_BUFFER_SIZE] = {};
    int head = 0, count = 0;

    bool full() const { return count == FOSSIL_BUFFER_SIZE; }
    void put(uint8_t b) {
        bytes[(head + count) % FOSSIL_BUFFER_SIZE] = b;
        ++count;
    }
    uint8_t front() const { return bytes[head]; }
    uint8_t take() {
        uint8_t b = bytes[head];
        head = (head + 1) % FOSSIL_BUFFER_SIZE;
        --count;
        return b;
    }
    void clear() { head = count = 0; }
};

struct Port {
    Line* line = nullptr;
    bool open = false;
    LineDevice displaced;  // the UART's hold on the line while the driver has it
    Ring rx, tx;
    bool overrun = false;
    EventId tx_event = 0;    // a character on the wire
    Nanos tx_free_at = 0;    // when that character's time on the wire ends
    Nanos tx_idle_seen = 0;  // when the last such end found nothing more to send
    bool dtr = true, rts = true;
    bool break_check = false;
    bool break_seen = false;
    Nanos last_progress = 0;
};

Port ports[SERIAL_PORTS];
bool (*program_ending)() = nullptr;

// Someone is there to wait for: a carrier, and a program not told to end.
bool worth_waiting(const Port& p) {
    return p.line->in.dcd && !(program_ending && program_ending());
}

void start_tx(Port& p, Nanos from);

void tx_done(void* ctx) {
    Port& p = *static_cast<Port*>(ctx);
    p.tx_event = 0;
    start_tx(p, line_paced_start(*p.line, p.tx_free_at));
    if (!p.tx_event) p.tx_idle_seen = now();
}

// The next character goes out while the modem allows it (CTS); on an
// unpaced line at once, else one character time after the last (from the
// end of the last one on the ideal timeline, when it follows on at once).
void start_tx(Port& p, Nanos from) {
    while (p.open && !p.tx_event && p.tx.count > 0 && p.line->in.cts) {
        uint8_t b = p.tx.take();
        p.last_progress = now();
        line_transmit(*p.line, b);
        uint64_t t = line_char_ns(*p.line);
        if (t) {
            p.tx_free_at = from + t;
            p.tx_event = schedule_at(p.tx_free_at, tx_done, &p, line_wake_slack(*p.line),
                                     line_wake_slack(*p.line));
        }
    }
}

void start_tx(Port& p) { start_tx(p, line_free_start(*p.line, p.tx_free_at, p.tx_idle_seen)); }

void on_receive(void* dev, uint8_t byte, uint8_t /*errors*/) {
    Port& p = *static_cast<Port*>(dev);
    if (p.break_check && (byte == CTRL_C || byte == CTRL_K)) {
        p.break_seen = true;
        p.tx.clear();
        return;
    }
    if (p.rx.full()) {
        p.overrun = true;
        return;
    }
    p.rx.put(byte);
}

void on_inputs(void* dev) { start_tx(*static_cast<Port*>(dev)); }

int on_room(void* dev) {
    const Port& p = *static_cast<const Port*>(dev);
    return FOSSIL_BUFFER_SIZE - p.rx.count;
}

void drive_outputs(Port& p) { line_set_outputs(*p.line, p.dtr, p.rts); }

uint16_t status(Port& p) {
    uint8_t line = 0;
    if (p.rx.count) line |= ST_DATA_READY;
    if (p.overrun) line |= ST_OVERRUN;
    if (!p.tx.full()) line |= ST_ROOM;
    if (p.tx.count == 0 && !p.tx_event) line |= ST_EMPTY;
    p.overrun = false;
    const LineInputs& in = p.line->in;
    uint8_t modem = uint8_t(MS_ALWAYS | (in.cts ? MS_CTS : 0) | (in.dsr ? MS_DSR : 0) |
                            (in.ri ? MS_RI : 0) | (in.dcd ? MS_DCD : 0));
    return uint16_t(line << 8 | modem);
}

void initialise(Port& p, Regs& r) {
    if (!p.open) {
        p.displaced = p.line->device;
        p.line->device = LineDevice{on_receive, on_inputs, on_room, &p};
        p.open = true;
        p.rx.clear();
        p.tx.clear();
        p.break_check = p.break_seen = false;
    }
    p.dtr = p.rts = true;
    drive_outputs(p);
    r.ax = FOSSIL_SIGNATURE;
    r.bx = INFO;
}

void deinitialise(Port& p) {
    if (!p.open) return;
    if (p.tx_event) cancel_event(p.tx_event);
    p.tx_event = 0;
    p.rx.clear();
    p.tx.clear();
    p.open = false;
    p.line->device = p.displaced;
    if (p.line->device.rx_room) line_rx_drained(*p.line);
}

void transmit(Port& p, uint8_t b) {
    // A full buffer waits for room while someone is there to take it; on a
    // dead line the character is dropped.
    while (p.tx.full() && worth_waiting(p)) idle();
    if (!p.tx.full()) p.tx.put(b);
    start_tx(p);
}

uint16_t receive(Port& p) {
    while (p.rx.count == 0 && worth_waiting(p)) idle();
    if (p.rx.count == 0) return NOTHING;
    uint8_t b = p.rx.take();
    line_rx_drained(*p.line);
    return b;
}

void flush(Port& p) {
    p.last_progress = now();
    while ((p.tx.count > 0 || p.tx_event) && worth_waiting(p) &&
           now() - p.last_progress < FLUSH_GIVE_UP)
        idle();
}

uint16_t break_check(Port& p, uint8_t flags) {
    uint16_t seen = p.break_seen ? 1 : 0;
    p.break_seen = false;
    p.break_check = flags & 0x01;
    if (flags & 0x02) p.tx.clear();
    return seen;
}

void service(Regs& r) {
    uint8_t function = r.ah();
    bool init = function == 0x04 || function == 0x1C;
    if (r.dx >= SERIAL_PORTS) {
        if (init) r.ax = 0;
        return;
    }
    Port& p = ports[r.dx];
    if (init) {
        initialise(p, r);
        return;
    }
    if (!p.open) {
        r.ax = NOTHING;
        return;
    }
    switch (function) {
    case 0x01:
        transmit(p, r.al());
        r.ax = status(p);
        break;
    case 0x02:
        r.ax = receive(p);
        break;
    case 0x03:
        r.ax = status(p);
        break;
    case 0x05:
    case 0x1D:
        deinitialise(p);
        break;
    case 0x06:
        p.dtr = r.al() & 0x01;
        drive_outputs(p);
        break;
    case 0x08:
        flush(p);
        break;
    case 0x0A:
        p.rx.clear();
        line_rx_drained(*p.line);
        break;
    case 0x0C:
        r.ax = p.rx.count ? p.rx.front() : NOTHING;
        break;
    case 0x10:
        r.ax = break_check(p, r.al());
        break;
    default:
        break;
    }
}

}  // namespace

void fossil_install(bool (*ending)()) {
    program_ending = ending;
    for (int n = 0; n < SERIAL_PORTS; ++n) {
        Port& p = ports[n];
        if (p.open && p.tx_event) cancel_event(p.tx_event);
        p = Port{};
        p.line = serial_line(n + 1);
    }
    set_vector(0x14, service);
}

}  // namespace pc
