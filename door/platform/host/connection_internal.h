// Inside the connections: the record and the telnet layer's entry points.
#pragma once
#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/platform/host/caller_charset.h"
#include "door/platform/host/connection.h"

struct telnet_t;

namespace pc::host {

// Where the reading of a telnet client's stream stands between two reads.
enum class TelnetRead : uint8_t {
    Data,
    Command,
    Option,
    SbOption,
    Sb,
    SbIac
};

// Output gathered for the caller: what send takes, and the most it may
// reach with telnet's own answers on top (beyond that they are dropped).
constexpr size_t CONN_OUT_LIMIT = 16384;
constexpr size_t CONN_OUT_HARD_LIMIT = 32768;
// Gathered output goes out at once from this much on; less waits for the
// clock's next wait (many characters to one write). A write costs the door
// far more than a character does, so a long view goes out in large pieces;
// half the limit leaves room for the pieces the modem hands on meanwhile.
constexpr size_t CONN_FLUSH_AT = CONN_OUT_LIMIT / 2;

struct Connection {
    int in_fd = -1, out_fd = -1;
    bool owned = false;    // ours to close
    bool socket = false;   // out_fd is a socket (shutdown to hang up)
    bool lines = false;    // a serial device with modem control lines
    bool up = false;       // the call is up
    bool broken = false;   // a write failed: dropped at the next wait
    bool reading = false;  // watched for input
    bool refused = false;  // send took less than asked: writable owed
    ConnectionEvents ev;

    std::vector<uint8_t> out;  // bytes for the caller from out_head on
    size_t out_head = 0;

    // Given back as found.
    int saved_in_flags = -1, saved_out_flags = -1;
    bool termios_saved = false;
    termios saved_termios{};
    int termios_fd = -1;

    bool after_cr = false;  // a CR was the caller's last data byte

    // Telnet.
    telnet_t* telnet = nullptr;
    TelnetRead telnet_read = TelnetRead::Data;
    uint8_t telnet_verb = 0;  // WILL, WONT, DO or DONT waiting for its option

    // Serial device lines as last reported.
    int line_bits = -1;

    // The caller's character set (caller_charset.cpp).
    CharsetState charset;
};

size_t out_pending(const Connection& c);
void out_append(Connection& c, const uint8_t* data, size_t len, size_t limit);

// Bytes from the caller after telnet: to the owner, as far as it has room,
// with the padding of a line end (CR NUL; under telnet CR LF too) dropped,
// in the door's character set.
void deliver_input(Connection& c, const uint8_t* data, size_t len);
// The same once they are the door's bytes.
void owner_receives(Connection& c, const uint8_t* data, size_t len);
// Bytes for the line as they are to go out (through telnet's layer).
void put_line_bytes(Connection& c, const uint8_t* data, size_t len);

// Telnet (telnet_connection.cpp).
// False when the library cannot start. On a session the BBS negotiated,
// only the door's own needs are asked for again.
bool telnet_begin(Connection& c, bool negotiated = false);
void telnet_take(Connection& c, const uint8_t* data, size_t len);
void telnet_give(Connection& c, const uint8_t* data, size_t len);
void telnet_end(Connection& c);

// DOOR32.SYS at `path` into *wanted (door32_connection.cpp); as parse_connection.
std::string parse_door32(const std::string& path, bool raw, ConnectionSpec* wanted);

}  // namespace pc::host
