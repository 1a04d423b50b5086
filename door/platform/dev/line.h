// The line behind a serial port: the modem and the caller's connection.
// One record per COM port stands between the device that drives the port
// (the UART, or the FOSSIL driver in its place) and the connection that
// feeds it (a host bridge, a test script). Neither side knows the other:
//
//   device -> connection   line_transmit, line_set_outputs (DTR, RTS)
//   connection -> device   line_push (a received byte), line_set_inputs
//                          (DCD, CTS, DSR, RI)
//
// The connection pushes: a host bridge calls line_push from its descriptor
// poll callback, a test from an event scheduled at a virtual time. It may ask
// line_rx_room first and hold back what does not fit; its rx_room callback
// then tells it when the device has read and can take more. A byte pushed
// into a full receiver is an overrun, as on the wire.
//
// A connection side that gathers the device's characters (the modem before
// a host connection, which writes them out in pieces anyway) may open a
// window on the line: line_transmit then stores each character there
// without a call, and the owner takes them back before anything else
// happens on the line (a character that finds the window full, a
// flow-control byte, a change of DTR or RTS, the clock's next wait).
#pragma once
#include <cstdint>

#include "door/platform/cpu/clock.h"

namespace pc {

struct LineInputs {
    bool dcd = false;  // carrier detect
    bool cts = false;  // clear to send
    bool dsr = false;  // data set ready
    bool ri = false;   // ring indicator
};

// Receive error flags pushed with a byte: the LSR bits they set.
constexpr uint8_t LINE_PARITY_ERROR = 0x04;
constexpr uint8_t LINE_FRAMING_ERROR = 0x08;
constexpr uint8_t LINE_BREAK = 0x10;

// The flow-control bytes: they always reach the connection side's own
// transmit handler, never the window (a virtual modem reads them itself).
constexpr uint8_t LINE_XON = 0x11;
constexpr uint8_t LINE_XOFF = 0x13;

// Filled in by the connection. Every callback may be null.
struct LineConnection {
    void (*transmit)(void* ctx, uint8_t byte) = nullptr;       // a character left the port
    void (*outputs)(void* ctx, bool dtr, bool rts) = nullptr;  // DTR or RTS changed
    void (*rx_room)(void* ctx) = nullptr;                      // the device read: room again
    void* ctx = nullptr;
};

// Filled in by the device attached to the port.
struct LineDevice {
    void (*receive)(void* dev, uint8_t byte, uint8_t errors) = nullptr;
    void (*inputs_changed)(void* dev) = nullptr;
    int (*rx_room)(void* dev) = nullptr;
    void* dev = nullptr;
};

struct Line {
    LineConnection conn;
    LineDevice device;
    uint32_t rate_bps = 0;  // paces the device's transmitter; 0: unpaced
    // Paced characters that may share one host wake-up (the later ones are
    // due by then, the first is that much late): a wake-up costs far more
    // than a character, and a caller cannot tell a few character times. 1
    // on the virtual clock, where waking costs nothing.
    uint32_t batch_chars = 1;
    LineInputs in;     // as the connection last set them
    bool dtr = false;  // as the device last drove them
    bool rts = false;
    // The connection's lines change without the host hearing it (a serial
    // device's, read by polling), so only a timely sample notices a drop.
    bool inputs_polled = false;
    // The window (see above): the next character goes to *pass_at while
    // pass_at is short of pass_end. Both null while it is closed.
    uint8_t* pass_at = nullptr;
    uint8_t* pass_end = nullptr;
};

constexpr int SERIAL_PORTS = 4;

// The line of COM1..COM4 (n = 1..4); nullptr for any other n.
Line* serial_line(int n);

// Connection side.
void line_push(Line& l, uint8_t byte, uint8_t errors = 0);
// Also tells the clock whether the guest's carrier samples are due: while a
// connected line's carrier is off, or its lines are polled.
void line_set_inputs(Line& l, LineInputs in);
void line_set_inputs_polled(Line& l, bool polled);
int line_rx_room(const Line& l);  // bytes the device can take now without overrun

// Device side.
void line_transmit_call(Line& l, uint8_t byte);  // to the connection side's handler
// Every character the device sends: a whole view's bytes pass here one by
// one, so the window costs a store, and only the rest a call.
inline void line_transmit(Line& l, uint8_t byte) {
    if (l.pass_at != l.pass_end && byte != LINE_XON && byte != LINE_XOFF) {
        *l.pass_at++ = byte;
        return;
    }
    line_transmit_call(l, byte);
}
void line_set_outputs(Line& l, bool dtr, bool rts);
void line_rx_drained(Line& l);  // the device made room in its receiver

// Nanoseconds of one character (start, 8 data, stop bit) at the line's
// rate; 0 on an unpaced line.
uint64_t line_char_ns(const Line& l);
// How late a paced character's event may run to share its wake-up: the
// batch's later characters' time, but never more than PACED_SLACK_MAX, so
// that on a slow line (three characters are 0.6 s at 50 bps) the batching
// shrinks to what a caller cannot see in an echo.
Nanos line_wake_slack(const Line& l);
constexpr uint32_t HOST_PACED_BATCH = 4;
constexpr Nanos PACED_SLACK_MAX = 15 * NS_PER_MS;

// Where the next character of a stream on a paced line starts when the one
// before it has just ended: at that end, on the ideal timeline, so that a
// host wake-up that ran late costs no rate (the late characters catch up).
// Beyond the catch-up bound (a stopped process) it starts afresh from now.
// The bound is the host's lateness, PACED_CATCH_UP, on top of the wake-up
// slack: a wake-up the batching makes late is never taken for a stop.
// A character after the line stood idle starts from now, not from here.
constexpr Nanos PACED_CATCH_UP = 20 * NS_PER_MS;
Nanos line_catch_up(const Line& l);
Nanos line_paced_start(const Line& l, Nanos free_at);
// Where a character starts that finds the line free: now, or where the
// line became free (free_at, on the timeline) if the program was told no
// longer ago than the wake-up slack (seen_at: the event that found nothing
// more to send ran then) and the timeline is within the catch-up bound.
// The wait between free_at and seen_at was the batching's or the host's,
// not the program's: an 8250's handler that refills the holding register
// at once keeps the rate however late the wake-up that let it in.
Nanos line_free_start(const Line& l, Nanos free_at, Nanos seen_at);

// Back to a dead line: no connection, no device, no carrier, unpaced.
void line_reset(Line& l);

}  // namespace pc
