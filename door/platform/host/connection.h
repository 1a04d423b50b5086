// The caller's connection behind a COM port: standard input and output, an
// inherited descriptor, a TCP call placed or answered (telnet or raw), a
// pseudo-terminal, or a serial device. Every descriptor is non-blocking:
// bytes for the caller gather in a bounded buffer that goes out before the
// clock waits (or when it fills), the rest waits for the descriptor to take
// more; bytes from the caller are read only as far as the receiver has room,
// so a flood stays in the kernel's buffers and the caller's own.
//
// Nothing here knows the modem: the machine hands in where the bytes and
// the line changes go (ConnectionEvents) and calls the operations below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::host {

enum class ConnectionKind {
    None,
    Stdio,
    Fd,
    Tcp,
    TcpListen,
    Pty,
    Tty
};

struct ConnectionSpec {
    ConnectionKind kind = ConnectionKind::None;
    bool telnet = false;  // the far side is a telnet client
    // Telnet on a session the BBS set up before the door (DOOR32.SYS): the
    // door asks only for what it needs, and leaves the rest as it found it.
    bool negotiated = false;
    int fd = -1;         // Fd
    std::string host;    // Tcp, TcpListen
    uint16_t port = 0;   // Tcp: 1..65535; TcpListen: 0 = any free port
    std::string device;  // Tty
};

// One DOORPC_COMn value into the record. Returns an empty text, or in a few
// words why the value cannot be used (the caller puts the name in front).
// door32:PATH reads that DOOR32.SYS (a host path) now, so the record holds
// what it names: type 0 no connection, 1 its descriptor as fd:N would be,
// 2 the same with telnet when that descriptor is a socket (door32:PATH+raw
// for a BBS that hands over a raw one). A handle that is no open
// descriptor here cannot be used.
std::string parse_connection(const char* text, ConnectionSpec* wanted);

// True when the connection is on standard input or output, which the
// sysop's console then cannot have.
bool connection_uses_stdio(const ConnectionSpec& wanted);

// What the connection tells its owner. Every callback may be null.
struct ConnectionEvents {
    size_t (*received)(void* ctx, const uint8_t* data, size_t len) = nullptr;
    size_t (*room)(void* ctx) = nullptr;    // bytes the owner takes now
    void (*closed)(void* ctx) = nullptr;    // the caller went away
    void (*writable)(void* ctx) = nullptr;  // send takes bytes again
    void (*lines)(void* ctx, bool dcd, bool cts, bool dsr, bool ri) = nullptr;
    // Before the connection writes what gathered (each wait of the clock,
    // the close): the owner sends what it still holds for the caller.
    void (*collect)(void* ctx) = nullptr;
    void* ctx = nullptr;
};

struct Connection;

// Opens the connection `wanted` names; `name` (DOORPC_COM1) goes in front of what is
// printed on standard error: the pseudo-terminal's name, the address a
// listening kind waits on. A listening kind waits here for its one caller
// (a break signal ends the wait as a failure). Null, with the reason in
// *err, when it cannot be opened.
Connection* connection_open(const ConnectionSpec& wanted, const char* name, std::string* err);

// Opens nothing: a connection over descriptors the caller already has (a
// socketpair or a pty in tests, and what connection_open builds on). The
// descriptors are made non-blocking; a terminal is put in raw mode. Both
// are given back as found by connection_close, and closed by it when
// `owned`.
Connection* connection_adopt(int in_fd, int out_fd, bool owned, bool telnet);

// A serial device with its own modem control lines: the line states come
// from the device (through ConnectionEvents::lines) and DTR and RTS go to it.
bool connection_has_lines(const Connection* c);

// Starts watching and, with telnet, negotiates: binary both ways,
// suppress-go-ahead, and the door's own echo.
void connection_start(Connection* c, const ConnectionEvents& events);

// Takes up to len bytes for the caller (IAC doubled under telnet); returns
// how many it took. Fewer means full until the writable event.
size_t connection_send(Connection* c, const uint8_t* data, size_t len);

void connection_input_room(Connection* c);  // the owner has room again: read on
void connection_set_outputs(Connection* c, bool dtr, bool rts);
void connection_hang_up(Connection* c);  // the door hung up: end the call
bool connection_up(const Connection* c);

// Writes what waits, for at most `wait_ms` of real time, hangs up and gives
// the descriptors back; frees the record.
void connection_close(Connection* c, int wait_ms);

}  // namespace pc::host
