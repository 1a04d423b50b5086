#include "door/platform/dev/line.h"

namespace pc {

namespace {
Line lines[SERIAL_PORTS];

// A hang-up on a socket or a pty is heard through its descriptor; a drop
// on a polled line, or the samples after any drop, need the guest awake.
void tell_line_checks() {
    bool due = false;
    for (const Line& l : lines) {
        bool connected = l.conn.ctx || l.conn.transmit;
        if (connected && (l.inputs_polled || !l.in.dcd)) due = true;
    }
    set_line_checks_due(due);
}
}  // namespace

Line* serial_line(int n) { return n >= 1 && n <= SERIAL_PORTS ? &lines[n - 1] : nullptr; }

void line_push(Line& l, uint8_t byte, uint8_t errors) {
    if (l.device.receive) l.device.receive(l.device.dev, byte, errors);
}

void line_set_inputs(Line& l, LineInputs in) {
    l.in = in;
    tell_line_checks();
    if (l.device.inputs_changed) l.device.inputs_changed(l.device.dev);
}

void line_set_inputs_polled(Line& l, bool polled) {
    l.inputs_polled = polled;
    tell_line_checks();
}

int line_rx_room(const Line& l) { return l.device.rx_room ? l.device.rx_room(l.device.dev) : 0; }

void line_transmit_call(Line& l, uint8_t byte) {
    if (l.conn.transmit) l.conn.transmit(l.conn.ctx, byte);
}

void line_set_outputs(Line& l, bool dtr, bool rts) {
    bool changed = dtr != l.dtr || rts != l.rts;
    l.dtr = dtr;
    l.rts = rts;
    if (changed && l.conn.outputs) l.conn.outputs(l.conn.ctx, dtr, rts);
}

void line_rx_drained(Line& l) {
    if (l.conn.rx_room) l.conn.rx_room(l.conn.ctx);
}

uint64_t line_char_ns(const Line& l) { return l.rate_bps ? 10ull * 1000000000ull / l.rate_bps : 0; }

Nanos line_wake_slack(const Line& l) {
    if (l.batch_chars <= 1) return 0;
    Nanos slack = Nanos(l.batch_chars - 1) * line_char_ns(l);
    return slack < PACED_SLACK_MAX ? slack : PACED_SLACK_MAX;
}

Nanos line_catch_up(const Line& l) { return PACED_CATCH_UP + line_wake_slack(l); }

Nanos line_paced_start(const Line& l, Nanos free_at) {
    Nanos t = now();
    return t > free_at + line_catch_up(l) ? t : free_at;
}

Nanos line_free_start(const Line& l, Nanos free_at, Nanos seen_at) {
    Nanos t = now();
    if (free_at > t || seen_at > t) return t;
    return t - seen_at <= line_wake_slack(l) && t - free_at <= line_catch_up(l) ? free_at : t;
}

void line_reset(Line& l) {
    l = Line{};
    tell_line_checks();
}

}  // namespace pc
