// Telnet on a connection: the door asks for binary transmission both ways
// and suppress-go-ahead, and says it will echo, so the client shows nothing
// the door has not sent. libtelnet keeps the option states, answers what the
// client asks (refusing what the door does not take part in) and doubles IAC
// bytes going out.
//
// The client's stream is read here, not by the library, and the library is
// handed the negotiation commands alone: it would otherwise start inflating
// the input when a client opens a compressed stream the door never agreed
// to, give up on a subnegotiation past its buffer and pass the rest on as
// typed bytes, and after a malformed subnegotiation take the wrong byte for
// the command. Here a subnegotiation of any length is skipped without being
// kept, an IAC inside one followed by anything but IAC or SE ends it and is
// read as that command, and IAC IAC is one FFh; all of it across any split
// of the stream into reads. The data bytes then go where every line's do
// (deliver_input), which reads CR NUL and CR LF as a lone CR (Enter).
#include <cstddef>  // libtelnet.h uses size_t without declaring it

#include <libtelnet.h>

#include "door/platform/host/connection_internal.h"

namespace pc::host {
namespace {

// Options the door takes part in: {option, what we say for us, for them}.
const telnet_telopt_t TELOPTS[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

void on_event(telnet_t*, telnet_event_t* ev, void* ctx) {
    Connection& c = *static_cast<Connection*>(ctx);
    // The library's own answers may exceed what send promised room for;
    // past the hard limit a client that never reads loses them. It sees no
    // data and no subnegotiation, so nothing else it says concerns the door.
    if (ev->type == TELNET_EV_SEND)
        out_append(c, reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size,
                   CONN_OUT_HARD_LIMIT);
}

bool is_negotiation(uint8_t b) {
    return b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT;
}

// The client's data bytes for the door, gathered between commands.
class DataOut {
public:
    explicit DataOut(Connection& c) : c_(c) {}
    ~DataOut() { flush(); }
    DataOut(const DataOut&) = delete;
    DataOut& operator=(const DataOut&) = delete;

    void put(uint8_t b) {
        kept_[n_++] = b;
        if (n_ == sizeof kept_) flush();
    }
    void flush() {
        if (n_) deliver_input(c_, kept_, n_);
        n_ = 0;
    }

private:
    Connection& c_;
    uint8_t kept_[4096];
    size_t n_ = 0;
};

// A command byte after IAC (also the one that ends a malformed
// subnegotiation).
TelnetRead after_iac(Connection& c, DataOut& out, uint8_t b) {
    if (b == TELNET_IAC) {
        out.put(b);
        return TelnetRead::Data;
    }
    if (is_negotiation(b)) {
        c.telnet_verb = b;
        return TelnetRead::Option;
    }
    if (b == TELNET_SB) return TelnetRead::SbOption;
    return TelnetRead::Data;  // NOP, GA, AYT and the like: nothing for the door
}

void negotiate(Connection& c, DataOut& out, uint8_t option) {
    out.flush();  // what came before the command reaches the door first
    const char command[3] = {char(TELNET_IAC), char(c.telnet_verb), char(option)};
    telnet_recv(c.telnet, command, sizeof command);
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
    DataOut out(c);
    for (size_t i = 0; i < len; ++i) {
        const uint8_t b = data[i];
        switch (c.telnet_read) {
        case TelnetRead::Data:
            if (b == TELNET_IAC)
                c.telnet_read = TelnetRead::Command;
            else
                out.put(b);
            break;
        case TelnetRead::Command:
            c.telnet_read = after_iac(c, out, b);
            break;
        case TelnetRead::Option:
            negotiate(c, out, b);
            c.telnet_read = TelnetRead::Data;
            break;
        case TelnetRead::SbOption:
            c.telnet_read = TelnetRead::Sb;
            break;
        case TelnetRead::Sb:
            if (b == TELNET_IAC) c.telnet_read = TelnetRead::SbIac;
            break;
        case TelnetRead::SbIac:
            if (b == TELNET_SE)
                c.telnet_read = TelnetRead::Data;
            else if (b == TELNET_IAC)
                c.telnet_read = TelnetRead::Sb;  // an FFh inside it
            else
                c.telnet_read = after_iac(c, out, b);
            break;
        }
    }
}

void telnet_give(Connection& c, const uint8_t* data, size_t len) {
    telnet_send(c.telnet, reinterpret_cast<const char*>(data), len);
}

void telnet_end(Connection& c) {
    if (c.telnet) telnet_free(c.telnet);
    c.telnet = nullptr;
}

}  // namespace pc::host
