// Telnet on a connection, through libtelnet: the door asks for binary
// transmission both ways and suppress-go-ahead, and says it will echo, so
// the client shows nothing the door has not sent. The library doubles IAC
// bytes going out, answers the options it is asked for and refuses the rest.
// What the library leaves to us: a client's CR NUL and CR LF are read as a
// lone CR (Enter), and a subnegotiation too long for the library's buffer is
// skipped to its end instead of reaching the door as typed bytes.
#include <cstddef>   // libtelnet.h uses size_t without declaring it
#include <cstring>

#include <libtelnet.h>

#include "connection_internal.h"

namespace pc::host {
namespace {

// Options the door takes part in: {option, what we say for us, for them}.
const telnet_telopt_t TELOPTS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

bool overflow_message(const char* msg) {
    return msg && std::strstr(msg, "subnegotiation buffer size limit") != nullptr;
}

// Data bytes with CR NUL and CR LF as CR, across reads.
void take_data(Connection& c, const char* data, size_t len) {
    uint8_t kept[4096];
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = uint8_t(data[i]);
        bool follows_cr = c.after_cr;
        c.after_cr = b == '\r';
        if (follows_cr && (b == 0 || b == '\n')) continue;
        kept[n++] = b;
        if (n == sizeof kept) {
            deliver_input(c, kept, n);
            n = 0;
        }
    }
    if (n) deliver_input(c, kept, n);
}

void on_event(telnet_t*, telnet_event_t* ev, void* ctx) {
    Connection& c = *static_cast<Connection*>(ctx);
    switch (ev->type) {
    case TELNET_EV_DATA:
        if (!c.skipping_sb) take_data(c, ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        // The library's own answers may exceed what send promised room for;
        // past the hard limit a client that never reads loses them.
        out_append(c, reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size,
                   CONN_OUT_HARD_LIMIT);
        break;
    case TELNET_EV_WARNING:
        // The library gives up buffering an over-long subnegotiation and
        // would hand the rest on as data: skip it up to its IAC SE. The
        // library leaves the warning's error code unset (reading it is
        // undefined), so the message tells which warning it is.
        if (overflow_message(ev->error.msg)) c.skipping_sb = true;
        break;
    case TELNET_EV_IAC:
        if (ev->iac.cmd == TELNET_SE) c.skipping_sb = false;
        break;
    default:
        break;   // options are answered by the library; subnegotiations ignored
    }
}

}  // namespace

bool telnet_begin(Connection& c, bool negotiated) {
    c.telnet = telnet_init(TELOPTS, on_event, 0, &c);
    if (!c.telnet) return false;
    // The door echoes and reads a key at a time: that much it needs from
    // any session. A client that already agreed ignores the repeat; the
    // BBS's own choices for the rest (binary among them) stand.
    telnet_negotiate(c.telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(c.telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    if (negotiated) return true;
    telnet_negotiate(c.telnet, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(c.telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(c.telnet, TELNET_DO, TELNET_TELOPT_BINARY);
    return true;
}

void telnet_take(Connection& c, const uint8_t* data, size_t len) {
    telnet_recv(c.telnet, reinterpret_cast<const char*>(data), len);
}

void telnet_give(Connection& c, const uint8_t* data, size_t len) {
    telnet_send(c.telnet, reinterpret_cast<const char*>(data), len);
}

void telnet_end(Connection& c) {
    if (c.telnet) telnet_free(c.telnet);
    c.telnet = nullptr;
}

}  // namespace pc::host
