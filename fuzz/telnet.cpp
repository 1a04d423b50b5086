// A telnet client's arbitrary bytes through the connection's telnet layer,
// read whole and read in pieces at the input's chosen lengths: the door is
// handed the same bytes either way, and exactly the data bytes a plain
// reading of the protocol gives (commands and subnegotiations of any length
// taken out, IAC IAC as one FFh, CR NUL and CR LF as CR); the library's
// answers are whole negotiation commands, never more than the client sent
// plus the door's own opening, and never past the output limit; the door's
// output comes out with every FFh doubled and nothing else changed.
//
// Input: one option byte (bit 0: the client never reads, so the answers
// pile up), a count of read lengths and that many lengths (0 reads 256),
// a NUL-ended text the door sends, then the client's stream.
#define FUZZ_TARGET_NAME "telnet"
#include <string>
#include <vector>

#include "door/platform/host/connection_internal.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

using pc::host::Connection;

constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t CR = '\r', LF = '\n';

size_t collect(void* ctx, const uint8_t* data, size_t len) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), len);
    return len;
}

// The data bytes of a client's stream as the protocol defines them. An
// IAC inside a subnegotiation followed by anything but IAC or SE ends the
// subnegotiation and is read as that command.
std::string expected_data(const std::string& stream) {
    enum {
        DATA,
        COMMAND,
        OPTION,
        SB_OPTION,
        SB_BODY,
        SB_IAC
    } state = DATA;
    std::string data;
    bool after_cr = false;
    auto put = [&](uint8_t b) {
        bool follows_cr = after_cr;
        after_cr = b == CR;
        if (follows_cr && (b == 0 || b == LF)) return;
        data.push_back(char(b));
    };
    for (char ch : stream) {
        const uint8_t b = uint8_t(ch);
        switch (state) {
        case DATA:
            if (b == IAC)
                state = COMMAND;
            else
                put(b);
            break;
        case SB_IAC:
            if (b == SE) {
                state = DATA;
                break;
            }
            if (b == IAC) {
                state = SB_BODY;
                break;
            }
            [[fallthrough]];
        case COMMAND:
            if (b == IAC) {
                put(b);
                state = DATA;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                state = OPTION;
            } else if (b == SB) {
                state = SB_OPTION;
            } else {
                state = DATA;
            }
            break;
        case OPTION:
            state = DATA;
            break;
        case SB_OPTION:
            state = SB_BODY;
            break;
        case SB_BODY:
            if (b == IAC) state = SB_IAC;
            break;
        }
    }
    return data;
}

// Everything the library sent of its own: whole IAC WILL/WONT/DO/DONT
// commands, the last one possibly cut by the output limit.
bool only_negotiation(const std::string& out, bool may_be_cut) {
    size_t i = 0;
    for (; i + 3 <= out.size(); i += 3) {
        const uint8_t cmd = uint8_t(out[i + 1]);
        if (uint8_t(out[i]) != IAC || !(cmd == WILL || cmd == WONT || cmd == DO || cmd == DONT))
            return false;
    }
    return i == out.size() || may_be_cut;
}

struct Client {
    Connection conn;
    std::string delivered;
    std::string answers;  // everything the library sent, across flushes

    Client() {
        conn.ev.received = collect;
        conn.ev.ctx = &delivered;
        FUZZ_CHECK(pc::host::telnet_begin(conn), "the telnet library starts");
    }
    ~Client() { pc::host::telnet_end(conn); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::string pending() const {
        return std::string(conn.out.begin() + long(conn.out_head), conn.out.end());
    }
    // The client reads what waits for it.
    void flush() {
        answers += pending();
        conn.out.clear();
        conn.out_head = 0;
    }
    void take(const std::string& bytes) {
        pc::host::telnet_take(conn, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        FUZZ_CHECK(pc::host::out_pending(conn) <= pc::host::CONN_OUT_HARD_LIMIT,
                   "the answers stay within the output limit");
    }
};

// The first bytes of a text in hex, for the report.
std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < s.size() && i < 64; ++i) {
        out.push_back(digits[uint8_t(s[i]) >> 4]);
        out.push_back(digits[uint8_t(s[i]) & 15]);
    }
    return s.size() > 64 ? out + "..." : out;
}

std::string doubled_iac(const std::string& s) {
    std::string out;
    for (char c : s) {
        out.push_back(c);
        if (uint8_t(c) == IAC) out.push_back(c);
    }
    return out;
}

}  // namespace

void check_telnet(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t options = in.byte();
    const bool client_never_reads = options & 1;
    std::vector<size_t> lengths(in.byte() % 16);
    for (size_t& n : lengths) {
        n = in.byte();
        if (n == 0) n = 256;
    }
    const std::string door_text = in.text(512);
    const std::string stream = in.rest();

    Client whole;
    whole.take(stream);
    const bool whole_cut = whole.pending().size() >= pc::host::CONN_OUT_HARD_LIMIT;
    whole.flush();

    Client pieces;
    size_t at = 0, piece = 0;
    bool cut = false;
    while (at < stream.size()) {
        const size_t n = lengths.empty() ? stream.size() : lengths[piece++ % lengths.size()];
        pieces.take(stream.substr(at, n));
        at += n;
        cut |= pieces.pending().size() >= pc::host::CONN_OUT_HARD_LIMIT;
        if (!client_never_reads) pieces.flush();
    }
    pieces.flush();

    const std::string expected = expected_data(stream);
    FUZZ_CHECK(whole.delivered == expected, "the door gets the data bytes alone: got " +
                                                hex(whole.delivered) + ", expected " +
                                                hex(expected));
    FUZZ_CHECK(pieces.delivered == whole.delivered, "reads in pieces deliver what one read does");
    FUZZ_CHECK(only_negotiation(whole.answers, whole_cut) && only_negotiation(pieces.answers, cut),
               "the library answers with negotiation commands only");
    // Five requests of the door's own at the start, then at most one
    // three-byte answer for every three-byte command of the client's.
    FUZZ_CHECK(whole.answers.size() <= 15 + stream.size(),
               "the answers are no larger than the questions");
    if (!cut && !whole_cut)
        FUZZ_CHECK(pieces.answers == whole.answers, "reads in pieces get the same answers");

    pieces.take(std::string());
    pieces.flush();
    const std::string before = pieces.answers;
    pc::host::telnet_give(pieces.conn, reinterpret_cast<const uint8_t*>(door_text.data()),
                          door_text.size());
    pieces.flush();
    FUZZ_CHECK(pieces.answers.substr(before.size()) == doubled_iac(door_text),
               "the door's output goes out with every FFh doubled");
}

}  // namespace zark_fuzz
