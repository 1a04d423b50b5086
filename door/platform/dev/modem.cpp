#include "door/platform/dev/modem.h"

#include <cctype>
#include <cstring>

#include "door/platform/cpu/notice.h"

namespace pc {

namespace {

constexpr char OK_REPLY[] = "\r\nOK\r\n";

bool ring_full(const ModemRing& r) { return r.count == MODEM_BUFFER_SIZE; }

void ring_put(ModemRing& r, uint8_t b) {
    r.bytes[(r.head + r.count) % MODEM_BUFFER_SIZE] = b;
    ++r.count;
}

uint8_t ring_take(ModemRing& r) {
    uint8_t b = r.bytes[r.head];
    r.head = (r.head + 1) % MODEM_BUFFER_SIZE;
    --r.count;
    return b;
}

// The waiting bytes that lie in one piece from the head.
size_t ring_span(const ModemRing& r) {
    size_t to_end = MODEM_BUFFER_SIZE - r.head;
    return r.count < to_end ? r.count : to_end;
}

void ring_drop(ModemRing& r, size_t n) {
    r.head = (r.head + n) % MODEM_BUFFER_SIZE;
    r.count -= n;
}

void ring_clear(ModemRing& r) { r.head = r.count = 0; }

// What the port sees of the modem now.
LineInputs modem_lines(const Modem& m) {
    LineInputs in;
    if (m.kind == ModemKind::Virtual) {
        in.dcd = in.dsr = m.online;
        // In command state the modem takes whatever comes (it reads commands).
        in.cts = !m.online || !m.link_blocked;
    } else if (m.online) {
        in = m.device_lines;
        in.cts = in.cts && !m.link_blocked;
    }
    return in;
}

void update_lines(Modem& m) {
    if (!m.line) return;
    LineInputs in = modem_lines(m);
    const LineInputs& was = m.line->in;
    if (in.dcd != was.dcd || in.cts != was.cts || in.dsr != was.dsr || in.ri != was.ri)
        line_set_inputs(*m.line, in);
}

void flush_tx(Modem& m) {
    while (m.tx.count > 0) {
        size_t span = ring_span(m.tx);
        size_t took = m.link.send ? m.link.send(m.link.ctx, &m.tx.bytes[m.tx.head], span) : span;
        if (took > span) took = span;
        ring_drop(m.tx, took);
        if (took < span) {
            m.link_blocked = true;
            update_lines(m);
            return;
        }
    }
    // Every byte of unpaced output comes through here: the lines change
    // only when the connection stops or starts taking bytes.
    if (!m.link_blocked) return;
    m.link_blocked = false;
    update_lines(m);
}

// The window opens only on an empty buffer, at its start, so what the
// device wrote there is the whole of what the buffer holds.
void open_window(Modem& m) {
    if (!m.link.gathers || !m.line || !m.online || m.link_blocked || m.tx.count > 0) return;
    m.tx.head = 0;
    m.line->pass_at = m.tx.bytes;
    m.line->pass_end = m.tx.bytes + MODEM_GATHER;
}

// The characters the device wrote into the window join the buffer.
void take_back(Modem& m) {
    if (!m.line || !m.line->pass_end) return;
    m.tx.count = size_t(m.line->pass_at - m.tx.bytes);
    m.line->pass_at = m.line->pass_end = nullptr;
}

// What waits goes to the connection as far as it takes it.
void send_waiting(Modem& m) {
    take_back(m);
    if (!m.link_blocked) flush_tx(m);
}

void deliver(Modem& m, bool chained = false);

// Whether the device may be handed another byte now (see modem.h).
bool may_feed(Modem& m) {
    if (m.kind == ModemKind::Direct) return true;
    uint32_t idle = guest_idle_count();
    if (idle != m.idle_seen) {
        m.idle_seen = idle;
        m.rx_unread = 0;
        m.rx_held = false;
    }
    return !m.rx_held && m.rx_unread < MODEM_RX_UNREAD;
}

bool can_hand_over(Modem& m) { return m.rx.count > 0 && line_rx_room(*m.line) > 0 && may_feed(m); }

void hand_over(Modem& m) {
    line_push(*m.line, ring_take(m.rx));
    ++m.rx_unread;
}

void paced_delivery_due(void* p) {
    Modem& m = *static_cast<Modem*>(p);
    m.rx_event = 0;
    if (!m.line) return;
    bool handed = can_hand_over(m);
    if (handed) hand_over(m);
    deliver(m, handed);
    if (!m.rx_event) m.rx_idle_seen = now();
}

void tell_room(Modem& m) {
    // Told once the buffer is half empty, so a steady stream reads in
    // large pieces rather than a byte at a time.
    if (m.input_paused && m.rx.count <= MODEM_BUFFER_SIZE / 2) {
        m.input_paused = false;
        if (m.link.input_room) m.link.input_room(m.link.ctx);
    }
}

// Received bytes go to the device as it has room and may take them: all at
// once on an unpaced line, one per character time on a paced one (`chained`:
// a byte has just been handed over, and the next follows on from its end).
void deliver(Modem& m, bool chained) {
    if (m.delivering || !m.line) return;
    m.delivering = true;
    uint64_t char_ns = line_char_ns(*m.line);
    if (char_ns == 0) {
        while (can_hand_over(m)) hand_over(m);
    } else if (!m.rx_event && can_hand_over(m)) {
        Nanos from = chained ? line_paced_start(*m.line, m.rx_free_at)
                             : line_free_start(*m.line, m.rx_free_at, m.rx_idle_seen);
        m.rx_free_at = from + char_ns;
        m.rx_event = schedule_at(m.rx_free_at, paced_delivery_due, &m, line_wake_slack(*m.line),
                                 line_wake_slack(*m.line));
    }
    m.delivering = false;
    tell_room(m);
}

// The program went idle: it has read what it was given, so it may be given
// more. True when bytes went to the device (the idle wait ends at once).
bool on_guest_idle(void* ctx) {
    Modem& m = *static_cast<Modem*>(ctx);
    if (!m.line || !m.online || m.rx.count == 0) return false;
    size_t before = m.rx.count;
    deliver(m);
    return m.rx.count < before;
}

void queue_reply(Modem& m, const char* text) {
    for (const char* p = text; *p && !ring_full(m.rx); ++p) ring_put(m.rx, uint8_t(*p));
    deliver(m);
}

// Command state: a line of text up to CR; one that begins with AT is a
// command, taken and answered. Nothing leaves the modem.
void command_byte(Modem& m, uint8_t b) {
    if (b == '\r') {
        m.command[m.command_len] = '\0';
        bool at = m.command_len >= 2 && std::toupper(uint8_t(m.command[0])) == 'A' &&
                  std::toupper(uint8_t(m.command[1])) == 'T';
        if (at) {
            std::memcpy(m.last_command, m.command, m.command_len + 1);
            queue_reply(m, OK_REPLY);
        }
        m.command_len = 0;
        return;
    }
    if (b == '\n') return;
    // A line longer than a command is no command: the rest is ignored up to CR.
    if (m.command_len + 1 < MODEM_COMMAND_SIZE) m.command[m.command_len++] = char(b);
}

void on_transmit(void* ctx, uint8_t b) {
    Modem& m = *static_cast<Modem*>(ctx);
    if (!m.online) {
        if (m.kind == ModemKind::Virtual) command_byte(m, b);
        return;
    }
    if (m.kind == ModemKind::Virtual && (b == MODEM_XOFF || b == MODEM_XON)) {
        m.rx_held = b == MODEM_XOFF;
        if (!m.rx_held) deliver(m);
        return;
    }
    if (ring_full(m.tx)) {
        ++m.tx_dropped;
        notice_once("modem: the port sent on while CTS was off; characters lost");
        return;
    }
    ring_put(m.tx, b);
    if (!m.link_blocked) flush_tx(m);
}

// A character with nothing waiting before it and a connection that takes
// bytes goes straight through; anything else waits its turn in the buffer.
void pass_byte(Modem& m, uint8_t b) {
    bool through = m.online && !m.link_blocked && m.tx.count == 0 &&
                   !(m.kind == ModemKind::Virtual && (b == MODEM_XOFF || b == MODEM_XON));
    if (!through || !m.link.send) {
        on_transmit(&m, b);
        return;
    }
    if (m.link.send(m.link.ctx, &b, 1) == 1) return;
    ring_put(m.tx, b);
    m.link_blocked = true;
    update_lines(m);
}

void on_transmit_byte(void* ctx, uint8_t b) {
    Modem& m = *static_cast<Modem*>(ctx);
    take_back(m);
    pass_byte(m, b);
    open_window(m);
}

// The call ends: what the modem still holds for the caller is dropped.
void go_idle(Modem& m) {
    take_back(m);
    m.online = false;
    m.link_blocked = false;
    ring_clear(m.tx);
    ring_clear(m.rx);
    if (m.rx_event) cancel_event(m.rx_event);
    m.rx_event = 0;
    m.rx_held = false;
    m.command_len = 0;
    update_lines(m);
}

// What the device sent before it changed its lines goes first: the last
// screen before a DTR drop reaches the caller before the hang-up.
void on_outputs(void* ctx, bool dtr, bool rts) {
    Modem& m = *static_cast<Modem*>(ctx);
    if (m.online) send_waiting(m);
    if (m.kind == ModemKind::Direct) {
        if (m.link.outputs) m.link.outputs(m.link.ctx, dtr, rts);
    } else if (!dtr && m.online) {
        go_idle(m);
        if (m.link.hang_up) m.link.hang_up(m.link.ctx);
    }
    open_window(m);
}

void on_rx_room(void* ctx) { deliver(*static_cast<Modem*>(ctx)); }

}  // namespace

void modem_attach(Modem& m, Line& line, ModemKind kind, const ModemLink& link) {
    modem_detach(m);
    m = Modem{};
    m.line = &line;
    m.kind = kind;
    m.link = link;
    m.idle_seen = guest_idle_count();
    line.conn = LineConnection{on_transmit_byte, on_outputs, on_rx_room, &m};
    line.pass_at = line.pass_end = nullptr;  // whoever had the line had its window
    add_idle_hook(on_guest_idle, &m);
    update_lines(m);
    if (kind == ModemKind::Direct && link.outputs) link.outputs(link.ctx, line.dtr, line.rts);
}

void modem_detach(Modem& m) {
    remove_idle_hook(on_guest_idle, &m);
    if (m.rx_event) cancel_event(m.rx_event);
    m.rx_event = 0;
    if (m.line && m.line->conn.ctx == &m) {
        take_back(m);
        m.line->conn = LineConnection{};
        line_set_inputs(*m.line, LineInputs{});
    }
    m.line = nullptr;
}

void modem_connect(Modem& m) {
    if (m.online) return;
    m.online = true;
    m.link_blocked = false;
    m.command_len = 0;
    update_lines(m);
    open_window(m);
}

void modem_disconnect(Modem& m) {
    if (!m.online) return;
    go_idle(m);
}

size_t modem_rx_free(const Modem& m) { return MODEM_BUFFER_SIZE - m.rx.count; }

size_t modem_receive(Modem& m, const uint8_t* data, size_t len) {
    if (!m.online) return len;  // nobody on the line to hear it
    size_t room = modem_rx_free(m);
    size_t n = len < room ? len : room;
    for (size_t i = 0; i < n; ++i) ring_put(m.rx, data[i]);
    if (n < len) {
        m.rx_dropped += uint32_t(len - n);
        notice_once("modem: the connection delivered past the modem's room; characters lost");
    }
    if (ring_full(m.rx)) m.input_paused = true;
    deliver(m);
    return n;
}

void modem_link_ready(Modem& m) {
    if (!m.online) return;
    take_back(m);
    flush_tx(m);
    open_window(m);
}

void modem_send_gathered(Modem& m) {
    if (!m.online) return;
    send_waiting(m);
    open_window(m);
}

void modem_set_device_lines(Modem& m, LineInputs in) {
    m.device_lines = in;
    update_lines(m);
}

}  // namespace pc
