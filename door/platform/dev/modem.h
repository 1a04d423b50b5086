// The modem behind a COM port: it stands on the connection side of the
// port's line and talks to whatever carries the call (a socket, a terminal,
// a test) through a small record of callbacks, so no host code is seen here.
//
// A virtual modem answers for a network or terminal call:
//   - DCD and DSR are on while the call is up; CTS is on while the
//     connection takes more bytes (a caller that stops reading holds the
//     port's output as a real line would);
//   - the caller going away drops DCD and DSR;
//   - the device dropping DTR hangs the call up;
//   - with no call up it is in command state: what the device sends is taken
//     as AT commands (answered "OK" like a Hayes modem) and goes nowhere.
// A direct modem stands for a real serial device that has its own modem
// control lines: DCD, DSR and RI are the device's, CTS the device's AND the
// connection's room, DTR and RTS go out to the device, and every byte goes
// through (a real modem on the far side reads the AT commands).
//
// Both directions are bounded: bytes the connection cannot take yet wait in
// a small buffer (CTS off meanwhile), and received bytes wait for the
// device's room; the connection is told to read on when room returns.
//
// A virtual modem also keeps the caller's bytes from outrunning the program
// (its callers, telnet clients and terminals, honour no flow control of
// their own), so that nothing is lost in the program's receive queue:
//   - it hands the device at most MODEM_RX_UNREAD bytes between two idle
//     waits of the program (a program that goes idle has read what it was
//     given); the rest waits in the connection, the kernel's buffers;
//   - an XOFF the device sends stops the feeding until its XON (or the
//     program's next idle wait, which no held-off program reaches); the two
//     are flow control for the modem, not characters for the caller;
//   - on a paced line each byte takes one character time, on the ideal
//     timeline of the bytes before it.
//
// A connection that writes what it is given in pieces anyway (a host
// connection writes before the clock waits) may let the modem gather the
// port's characters (ModemLink::gathers): while the call is up and the
// connection takes bytes, the modem opens the line's window on its
// transmit buffer, and what the device wrote there goes to the connection
// when the window is full, before a flow-control byte or a change of DTR or
// RTS, and when the connection asks (modem_send_gathered, before every
// write of its own). Half the buffer is left for what the device still
// sends after the connection refused the gathered bytes and CTS went off.
#pragma once
#include <cstddef>
#include <cstdint>

#include "door/platform/cpu/clock.h"
#include "door/platform/dev/line.h"

namespace pc {

// Filled in by whatever carries the call. Every callback may be null.
struct ModemLink {
    // Takes up to len bytes for the caller now; returns how many it took.
    // Taking fewer means "full": the modem waits for modem_link_ready.
    size_t (*send)(void* ctx, const uint8_t* data, size_t len) = nullptr;
    void (*hang_up)(void* ctx) = nullptr;                      // virtual: end the call
    void (*outputs)(void* ctx, bool dtr, bool rts) = nullptr;  // direct: the device's lines
    void (*input_room)(void* ctx) = nullptr;                   // modem_rx_free grew again
    void* ctx = nullptr;
    // The connection asks for the port's characters before it writes
    // (modem_send_gathered), so they may wait in the modem until then.
    bool gathers = false;
};

enum class ModemKind {
    Virtual,
    Direct
};

constexpr size_t MODEM_BUFFER_SIZE = 1024;
// Below the receive queue's XON mark of the door's driver, so that its XOFF
// mark is never reached by what the modem hands over while it reads.
constexpr uint32_t MODEM_RX_UNREAD = 64;
constexpr uint8_t MODEM_XON = LINE_XON;
constexpr uint8_t MODEM_XOFF = LINE_XOFF;
// The most the modem gathers before it hands the characters on: the rest of
// its buffer is room for the device's FIFO once the connection is full.
constexpr size_t MODEM_GATHER = MODEM_BUFFER_SIZE / 2;
// A Hayes command line is at most 40 characters after "AT".
constexpr size_t MODEM_COMMAND_SIZE = 48;

struct ModemRing {
    uint8_t bytes[MODEM_BUFFER_SIZE] = {};
    size_t head = 0, count = 0;
};

struct Modem {
    Line* line = nullptr;
    ModemLink link;
    ModemKind kind = ModemKind::Virtual;
    bool online = false;        // a call is up (direct: the device is there)
    bool link_blocked = false;  // the connection refused bytes; CTS off until it drains
    LineInputs device_lines;    // direct: as the device reports them
    ModemRing tx;               // device -> caller, waiting for the connection
    ModemRing rx;               // caller -> device, waiting for the device's room
    EventId rx_event = 0;       // paced delivery of the next received byte
    Nanos rx_free_at = 0;       // paced: when the byte last handed over ended
    Nanos rx_idle_seen = 0;     // paced: when an end last found nothing to hand over
    bool rx_held = false;       // the device sent XOFF: no feeding until XON
    uint32_t idle_seen = 0;     // the program's idle count at the last feeding
    uint32_t rx_unread = 0;     // bytes handed over since the program went idle
    bool delivering = false;    // guards against delivery re-entering itself
    bool input_paused = false;  // the connection was told there was no room
    char command[MODEM_COMMAND_SIZE] = {};
    size_t command_len = 0;
    char last_command[MODEM_COMMAND_SIZE] = {};  // the last AT command taken
    uint32_t tx_dropped = 0;                     // bytes lost to a device that ignored CTS
    uint32_t rx_dropped = 0;                     // bytes lost to a connection that ignored the room
};

// Puts the modem on the line's connection side, idle (no call: command
// state for a virtual modem, no device lines for a direct one).
void modem_attach(Modem& m, Line& line, ModemKind kind, const ModemLink& link);
// Takes it off again; the line is left dead (no carrier).
void modem_detach(Modem& m);

// Connection side.
void modem_connect(Modem& m);     // the call is up
void modem_disconnect(Modem& m);  // the caller went away; pending output is dropped
size_t modem_receive(Modem& m, const uint8_t* data, size_t len);  // takes what fits
size_t modem_rx_free(const Modem& m);
void modem_link_ready(Modem& m);                       // the connection takes bytes again
void modem_send_gathered(Modem& m);                    // what the port sent, to the connection now
void modem_set_device_lines(Modem& m, LineInputs in);  // direct modem only

}  // namespace pc
