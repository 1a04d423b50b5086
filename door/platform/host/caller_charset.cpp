#include "door/platform/host/caller_charset.h"

#include <cstring>

#include "door/platform/host/connection_internal.h"
#include "door/platform/host/cp437.h"
#include "door/platform/host/event_log.h"

namespace pc::host {
namespace {

constexpr uint8_t ESC = 0x1B;
// "ESC [ 999 ; 999 R" and a little: anything longer is no answer.
constexpr size_t REPLY_MOST = 16;
// The most line bytes one door byte becomes in UTF-8 (U+2500 and its kind).
constexpr size_t UTF8_MOST = 3;

// The column of a complete answer "ESC [ row ; col R"; -1 when it is none
// (columns count from 1).
int answer_column(const std::string& reply) {
    size_t semi = reply.find(';');
    if (reply.size() < 6 || reply.compare(0, 2, "\x1b[") != 0 || semi == std::string::npos ||
        semi == 2 || semi + 2 >= reply.size() || reply.back() != 'R')
        return -1;
    int col = 0;
    for (size_t i = semi + 1; i + 1 < reply.size(); ++i) {
        if (reply[i] < '0' || reply[i] > '9') return -1;
        if (col < 10000) col = col * 10 + (reply[i] - '0');  // a screen is never as wide
    }
    return col >= 1 ? col : -1;
}

// What was read so far can still grow into an answer.
bool answer_may_follow(const std::string& reply) {
    if (reply.size() > REPLY_MOST) return false;
    if (reply.size() >= 2 && reply[1] != '[') return false;
    bool semi = false;
    for (size_t i = 2; i < reply.size(); ++i) {
        char ch = reply[i];
        if (ch == ';' && !semi && i > 2) {
            semi = true;
            continue;
        }
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

// One of the caller's bytes against the answer being read in `reply`:
// what proves to be no answer goes to `keys`, in order; the column of an
// answer that is now complete, else -1.
int answer_byte(std::string& reply, char ch, std::string& keys) {
    if (reply.empty() && ch != char(ESC)) {
        keys += ch;
        return -1;
    }
    reply += ch;
    int col = answer_column(reply);
    if (col >= 0) {
        reply.clear();
        return col;
    }
    if (answer_may_follow(reply)) return -1;
    // Not the answer after all (a key's sequence): the caller's, with the
    // byte that told, unless that byte starts an answer itself.
    reply.pop_back();
    keys += reply;
    reply.clear();
    if (ch == char(ESC))
        reply = ch;
    else
        keys += ch;
    return -1;
}

void decide(CharsetState& s, bool utf8) {
    s.step = ProbeStep::Decided;
    s.utf8 = utf8;
    s.reply.clear();
}

void log_verdict(const CharsetState& s) {
    std::string words = probe_verdict(s);
    if (!words.empty()) event_log_write(words);
}

// The decision is taken: the probe's marks go, then what the door said
// meanwhile, then what the caller typed meanwhile.
void release(Connection& c) {
    CharsetState& s = c.charset;
    if (s.timer) cancel_event(s.timer);
    s.timer = 0;
    log_verdict(s);
    if (s.asked)
        put_line_bytes(c, reinterpret_cast<const uint8_t*>(PROBE_ERASE), sizeof PROBE_ERASE - 1);
    std::string out;
    charset_encode(s.utf8, reinterpret_cast<const uint8_t*>(s.held_out.data()), s.held_out.size(),
                   out);
    s.held_out.clear();
    s.held_out.shrink_to_fit();
    put_line_bytes(c, reinterpret_cast<const uint8_t*>(out.data()), out.size());
    std::string typed;
    typed.swap(s.held_in);
    charset_receive(c, reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
}

// The looking for a late answer ends: what waited as its start was typed.
void end_late_wait(Connection& c) {
    CharsetState& s = c.charset;
    if (s.timer) cancel_event(s.timer);
    s.timer = 0;
    s.late_until = 0;
    std::string typed;
    typed.swap(s.reply);
    if (!typed.empty())
        owner_receives(c, reinterpret_cast<const uint8_t*>(typed.data()), typed.size());
}

void on_late_timer(void* ctx) {
    Connection& c = *static_cast<Connection*>(ctx);
    c.charset.timer = 0;
    if (c.charset.late_until == 0) return;
    if (now() < c.charset.late_until) {
        c.charset.timer = schedule_at(c.charset.late_until, on_late_timer, &c);
        return;
    }
    end_late_wait(c);
}

void on_probe_timer(void* ctx) {
    Connection& c = *static_cast<Connection*>(ctx);
    CharsetState& s = c.charset;
    s.timer = 0;
    if (s.step != ProbeStep::Asking) return;
    if (now() < s.deadline) {
        s.timer = schedule_at(s.deadline, on_probe_timer, &c);
        return;
    }
    // What was read of an answer may still grow into one: it waits with
    // the rest of a late answer instead of going to the door as keys.
    std::string partial;
    partial.swap(s.reply);
    probe_gives_up(s);
    release(c);
    s.reply = partial;
    s.late_until = now() + PROBE_LATE_WAIT;
    s.timer = schedule_at(s.late_until, on_late_timer, &c);
}

}  // namespace

bool parse_caller_charset(const char* text, CallerCharset* out) {
    struct Name {
        const char* text;
        CallerCharset value;
    };
    static const Name names[] = {
        {"cp437", CallerCharset::Cp437},
        {"utf8", CallerCharset::Utf8},
        {"auto", CallerCharset::Auto},
    };
    for (const Name& n : names)
        if (std::strcmp(text, n.text) == 0) {
            *out = n.value;
            return true;
        }
    return false;
}

void charset_encode(bool utf8, const uint8_t* data, size_t len, std::string& out) {
    for (size_t i = 0; i < len; ++i) {
        if (utf8 && data[i] >= 0x80)
            append_utf8(out, cp437_glyph(data[i]));
        else
            out += char(data[i]);
    }
}

void charset_decode(Utf8Reader& r, const uint8_t* data, size_t len, std::string& out) {
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = data[i];
        if (r.need > 0) {
            if ((b & 0xC0) == 0x80) {
                r.code = (r.code << 6) | (b & 0x3Fu);
                if (--r.need > 0) continue;
                bool sound = r.code >= r.least && r.code <= 0x10FFFF &&
                             !(r.code >= 0xD800 && r.code <= 0xDFFF);
                int ch = sound ? unicode_to_cp437(r.code) : -1;
                if (ch >= 0) out += char(ch);
                continue;
            }
            r.need = 0;  // cut short: the byte starts afresh
        }
        if (b < 0x80) {
            out += char(b);
        } else if ((b & 0xE0) == 0xC0) {
            r = Utf8Reader{b & 0x1Fu, 0x80, 1};
        } else if ((b & 0xF0) == 0xE0) {
            r = Utf8Reader{b & 0x0Fu, 0x800, 2};
        } else if ((b & 0xF8) == 0xF0) {
            r = Utf8Reader{b & 0x07u, 0x10000, 3};
        }
        // A continuation byte with no start before it, or F8h and up: dropped.
    }
}

CharsetState charset_state(CallerCharset wanted, const std::string& name) {
    CharsetState s;
    s.wanted = wanted;
    s.name = name;
    s.utf8 = wanted == CallerCharset::Utf8;
    s.step = wanted == CallerCharset::Auto ? ProbeStep::NotYet : ProbeStep::Decided;
    return s;
}

bool probe_starts(CharsetState& s, uint8_t b, Nanos now) {
    if (s.step != ProbeStep::NotYet || (b != ESC && b < 0x80)) return false;
    if (b != ESC) {
        decide(s, false);
        return false;
    }
    s.step = ProbeStep::Asking;
    s.asked = true;
    s.deadline = now + PROBE_WAIT;
    return true;
}

bool probe_reads(CharsetState& s, const uint8_t* data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        if (s.step != ProbeStep::Asking) {
            s.held_in.append(reinterpret_cast<const char*>(data + i), len - i);
            return true;
        }
        int col = answer_byte(s.reply, char(data[i]), s.held_in);
        if (col >= 0) {
            // The probe started in column 1.
            s.moved = col - 1;
            decide(s, s.moved == 1);
        }
    }
    return s.step == ProbeStep::Decided;
}

void late_reads(CharsetState& s, const uint8_t* data, size_t len, std::string& keys) {
    for (size_t i = 0; i < len; ++i) {
        if (s.late_until == 0) {
            keys.append(reinterpret_cast<const char*>(data + i), len - i);
            return;
        }
        int col = answer_byte(s.reply, char(data[i]), keys);
        if (col >= 0) {
            s.moved = col - 1;
            s.late_until = 0;
        }
    }
    // A late answer is looked for in what one read brings (the start read
    // before the deadline joins it): an Esc key at the end is the caller's
    // at once, never kept waiting for bytes that may not come.
    keys += s.reply;
    s.reply.clear();
}

void probe_gives_up(CharsetState& s) {
    if (s.step == ProbeStep::Decided) return;
    s.held_in += s.reply;
    decide(s, false);
}

std::string probe_verdict(const CharsetState& s) {
    if (s.wanted != CallerCharset::Auto || s.step != ProbeStep::Decided) return std::string();
    std::string words = s.name + ": ";
    if (!s.asked)
        words +=
            "the door does not draw ANSI for this caller, so the terminal was not asked: "
            "code page 437";
    else if (s.moved < 0)
        words += "the caller's terminal did not answer the cursor position request: code page 437";
    else
        words += "the caller's terminal moved " + std::to_string(s.moved) + " column" +
                 (s.moved == 1 ? "" : "s") +
                 " for one UTF-8 character: " + (s.utf8 ? "UTF-8" : "code page 437");
    return words;
}

void connection_set_charset(Connection* c, CallerCharset wanted, const std::string& name) {
    if (c) c->charset = charset_state(wanted, name);
}

size_t charset_room(const Connection& c, size_t room) {
    const CharsetState& s = c.charset;
    if (s.step == ProbeStep::Asking)
        return s.held_out.size() < PROBE_HELD_LIMIT ? PROBE_HELD_LIMIT - s.held_out.size() : 0;
    if (s.step == ProbeStep::NotYet || s.utf8) return room / UTF8_MOST;
    return room;
}

void charset_send(Connection& c, const uint8_t* data, size_t len) {
    CharsetState& s = c.charset;
    if (len == 0) return;
    if (s.step == ProbeStep::NotYet) {
        // Line ends and plain text before the first escape or character
        // from 80h up are the same in either charset.
        size_t plain = 0;
        while (plain < len && data[plain] != ESC && data[plain] < 0x80) ++plain;
        put_line_bytes(c, data, plain);
        data += plain;
        len -= plain;
        if (len == 0) return;
        if (probe_starts(s, data[0], now())) {
            put_line_bytes(c, reinterpret_cast<const uint8_t*>(PROBE_ASK), sizeof PROBE_ASK - 1);
            s.timer = schedule_at(s.deadline, on_probe_timer, &c);
        } else {
            log_verdict(s);
        }
    }
    if (s.step == ProbeStep::Asking) {
        s.held_out.append(reinterpret_cast<const char*>(data), len);
        return;
    }
    if (!s.utf8) {
        put_line_bytes(c, data, len);
        return;
    }
    std::string out;
    charset_encode(true, data, len, out);
    put_line_bytes(c, reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

void charset_receive(Connection& c, const uint8_t* data, size_t len) {
    CharsetState& s = c.charset;
    if (len == 0) return;
    if (s.step == ProbeStep::Asking) {
        if (probe_reads(s, data, len)) release(c);
        return;
    }
    if (s.late_until != 0) {
        std::string keys;
        late_reads(s, data, len, keys);
        if (s.late_until == 0) {
            end_late_wait(c);
            event_log_write(s.name + ": the caller's terminal answered after the wait (it moved " +
                            std::to_string(s.moved) + " column" + (s.moved == 1 ? "" : "s") +
                            "): the answer is no key, and the line stays code page 437");
        }
        if (!keys.empty())
            owner_receives(c, reinterpret_cast<const uint8_t*>(keys.data()), keys.size());
        return;
    }
    if (!s.utf8) {
        owner_receives(c, data, len);
        return;
    }
    std::string keys;
    charset_decode(s.reader, data, len, keys);
    if (!keys.empty())
        owner_receives(c, reinterpret_cast<const uint8_t*>(keys.data()), keys.size());
}

void charset_settle(Connection& c) {
    if (c.charset.late_until != 0) end_late_wait(c);
    if (c.charset.step != ProbeStep::Asking) return;
    probe_gives_up(c.charset);
    release(c);
}

}  // namespace pc::host
