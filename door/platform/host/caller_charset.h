// The caller's character set at the edge of the connection. The door and
// the line behind its port speak code page 437, byte for byte and paced as
// the PC sends them; a caller on a UTF-8 terminal gets every byte from 80h up
// as its Unicode character and types UTF-8 that comes back as the code
// page's bytes. Control bytes (XON, XOFF, the escape of a sequence) pass as
// they are both ways, and telnet's own commands never come near here: its
// layer wraps what leaves and unwraps what arrives.
//
// `auto` asks the caller's terminal itself, the way current boards do: when
// the door sends the caller an escape (it draws ANSI for this caller) before
// any character from 80h up, CR, one three-byte UTF-8 character and a
// cursor position request (ESC [6n) go first, and the door's output waits.
// A terminal that reads UTF-8 moves one column, a code page 437 one shows
// three characters; one that does not answer in PROBE_WAIT is taken for
// code page 437. The answer never reaches the door, keys typed meanwhile
// wait to be read in the charset chosen, what the probe drew is blanked,
// and the choice is written to the sysop's log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/platform/cpu/clock.h"

namespace pc::host {

enum class CallerCharset : uint8_t {
    Cp437,  // the door's bytes as they are
    Utf8,
    Auto  // asked of an ANSI caller's terminal when the door first speaks
};

// DOORPC_COMn_CHARSET: "cp437", "utf8" or "auto"; false for anything else.
bool parse_caller_charset(const char* text, CallerCharset* out);

// How long an asked terminal has to answer (platform clock time).
constexpr Nanos PROBE_WAIT = 1500 * NS_PER_MS;
// How long after that an answer is still taken out of the caller's bytes:
// on a slow link it comes after the door went on in code page 437, and as
// keys it would pass the title and pick a menu item nobody typed.
constexpr Nanos PROBE_LATE_WAIT = 10 * NS_PER_SEC;

// What the probe sends: CR, U+2500 in UTF-8, the cursor position request.
constexpr char PROBE_ASK[] = "\r\xE2\x94\x80\x1b[6n";
// What blanks the probe's marks afterwards: the character, or the three
// a code page 437 terminal showed, or "←[6n" on a terminal without ANSI.
constexpr char PROBE_ERASE[] = "\r        \r";

// The door's bytes for the line: from 80h up as UTF-8 when `utf8`, the rest
// (and everything when not) unchanged.
void charset_encode(bool utf8, const uint8_t* data, size_t len, std::string& out);

// The caller's UTF-8 read back into code page 437, across any split into
// reads: a character the code page has no printable form for, an invalid
// or overlong sequence and a stray continuation byte are dropped; a
// sequence cut short by another byte is dropped and that byte read afresh.
struct Utf8Reader {
    uint32_t code = 0;
    uint32_t least = 0;  // the smallest code point this length may carry
    int need = 0;        // continuation bytes still to come
};
void charset_decode(Utf8Reader& r, const uint8_t* data, size_t len, std::string& out);

// Where the asking stands, and what it holds back meanwhile.
enum class ProbeStep : uint8_t {
    NotYet,  // auto, and the door has sent nothing yet
    Asking,
    Decided
};

struct CharsetState {
    CallerCharset wanted = CallerCharset::Cp437;
    ProbeStep step = ProbeStep::Decided;
    bool utf8 = false;  // what the line carries, once decided
    Utf8Reader reader;
    std::string reply;     // the start of an answer (ESC [ digits ; digits)
    std::string held_out;  // the door's bytes while the terminal is asked
    std::string held_in;   // bytes the caller typed meanwhile
    Nanos deadline = 0;
    EventId timer = 0;
    bool asked = false;    // the probe went out
    int moved = -1;        // columns the answer said the cursor moved; -1: none
    Nanos late_until = 0;  // a late answer is still looked for until then; 0: not
    std::string name;      // DOORPC_COMn, in front of the log's line
};

// The door's bytes that may wait for an answer; beyond it the door's
// output is held by its own flow control.
constexpr size_t PROBE_HELD_LIMIT = 2048;

// A fresh state for `wanted`.
CharsetState charset_state(CallerCharset wanted, const std::string& name);

// The state machine of the asking, without a connection or a clock, so
// every path can be driven directly.
// A byte of the door's for the caller under auto, while nothing is decided:
// true for an escape, and the terminal is to be asked (step is then Asking
// and the deadline set); false for a character from 80h up, which comes
// first only to a caller the door draws no ANSI for (decided: code page
// 437, not asked), and for the rest (nothing decided yet). The bytes
// themselves are the caller's to hold or send.
bool probe_starts(CharsetState& s, uint8_t first, Nanos now);
// The caller's bytes while asking: the answer is taken out, the rest kept
// in held_in. True once the answer decided the charset.
bool probe_reads(CharsetState& s, const uint8_t* data, size_t len);
// No answer by the deadline (or the call ends first): code page 437.
void probe_gives_up(CharsetState& s);
// The caller's bytes while a late answer is looked for (late_until set):
// an answer within them (begun in reply, where the deadline left the start
// of one) is taken out, and the looking ends with moved set; every other
// byte goes to `keys`, in order, the start of an answer at their end too.
void late_reads(CharsetState& s, const uint8_t* data, size_t len, std::string& keys);
// The log's words for a decision that was taken (empty before).
std::string probe_verdict(const CharsetState& s);

struct Connection;

// The hooks of a connection (connection.cpp calls them).
void connection_set_charset(Connection* c, CallerCharset wanted, const std::string& name);
// What send may take of `room` line bytes, in the door's bytes.
size_t charset_room(const Connection& c, size_t room);
void charset_send(Connection& c, const uint8_t* data, size_t len);
void charset_receive(Connection& c, const uint8_t* data, size_t len);
// The call ends: what was held goes out (no answer: code page 437).
void charset_settle(Connection& c);

}  // namespace pc::host
