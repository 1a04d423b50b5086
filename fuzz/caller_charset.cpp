// A UTF-8 caller's arbitrary bytes through the character set's reading,
// read whole and read in pieces at the input's chosen lengths: the door is
// handed the same bytes either way; every ASCII byte reaches it, in order
// (a broken sequence never swallows one); nothing grows. The door's own
// bytes come back unchanged after a trip out as UTF-8 and in again. While
// an auto caller's terminal is asked, the same stream leaves every byte for
// the door but at most one cursor position answer, again however it is
// split, and the answer alone decides.
//
// Input: a count of read lengths and that many lengths (0 reads 256), a
// NUL-ended text the door sends, then the caller's stream.
#define FUZZ_TARGET_NAME "caller_charset"
#include <string>
#include <vector>

#include "door/platform/host/caller_charset.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

using namespace pc::host;

constexpr size_t STREAM_MOST = 4096;

std::vector<std::string> pieces(const std::string& stream, const std::vector<size_t>& lengths) {
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        size_t n = lengths.empty() ? stream.size() : lengths[i % lengths.size()];
        out.push_back(stream.substr(at, n));
        at += n;
    }
    return out;
}

std::string decoded(const std::vector<std::string>& reads) {
    Utf8Reader r;
    std::string out;
    for (const std::string& p : reads)
        charset_decode(r, reinterpret_cast<const uint8_t*>(p.data()), p.size(), out);
    return out;
}

std::string ascii(const std::string& s) {
    std::string out;
    for (char c : s)
        if (uint8_t(c) < 0x80) out += c;
    return out;
}

CharsetState asked(const std::vector<std::string>& reads) {
    CharsetState s = charset_state(CallerCharset::Auto, "DOORPC_COM1");
    probe_starts(s, 0x1B, 0);
    for (const std::string& p : reads)
        probe_reads(s, reinterpret_cast<const uint8_t*>(p.data()), p.size());
    probe_gives_up(s);
    return s;
}

// "ESC [ digits ; digits R", a column from 1.
bool is_answer(const std::string& s) {
    size_t semi = s.find(';');
    if (s.size() < 6 || s.compare(0, 2, "\x1b[") != 0 || s.back() != 'R' ||
        semi == std::string::npos || semi == 2 || semi + 2 >= s.size())
        return false;
    bool column = false;
    for (size_t i = 2; i + 1 < s.size(); ++i) {
        if (i != semi && (s[i] < '0' || s[i] > '9')) return false;
        if (i > semi && s[i] != '0') column = true;
    }
    return column;
}

// The stream less one answer somewhere in it.
bool one_answer_taken(const std::string& stream, const std::string& kept) {
    if (kept.size() + 6 > stream.size()) return false;
    size_t n = stream.size() - kept.size();
    for (size_t at = 0; at + n <= stream.size(); ++at)
        if (stream.compare(0, at, kept, 0, at) == 0 &&
            stream.compare(at + n, std::string::npos, kept, at, std::string::npos) == 0 &&
            is_answer(stream.substr(at, n)))
            return true;
    return false;
}

}  // namespace

void check_caller_charset(const uint8_t* data, size_t size) {
    Input in(data, size);
    std::vector<size_t> lengths(in.byte());
    for (size_t& n : lengths) {
        n = in.byte();
        if (n == 0) n = 256;
    }
    const std::string door = in.text(256);
    std::string stream = in.rest();
    if (stream.size() > STREAM_MOST) stream.resize(STREAM_MOST);
    const std::vector<std::string> whole{stream}, split = pieces(stream, lengths);

    const std::string once = decoded(whole);
    FUZZ_CHECK(decoded(split) == once, "the same keys however the reads split the stream");
    FUZZ_CHECK(ascii(once) == ascii(stream), "every ASCII byte reaches the door, in order");
    FUZZ_CHECK(once.size() <= stream.size(), "nothing grows");

    std::string out;
    charset_encode(true, reinterpret_cast<const uint8_t*>(door.data()), door.size(), out);
    FUZZ_CHECK(decoded({out}) == door, "the door's bytes come back after a trip as UTF-8");

    const CharsetState a = asked(whole), b = asked(split);
    FUZZ_CHECK(a.held_in == b.held_in && a.utf8 == b.utf8 && a.moved == b.moved,
               "the asking ends the same however the reads split the stream");
    if (a.moved < 0)
        FUZZ_CHECK(a.held_in == stream, "without an answer every byte is the door's");
    else
        FUZZ_CHECK(one_answer_taken(stream, a.held_in), "one answer alone is taken out");
    FUZZ_CHECK(a.utf8 == (a.moved == 1), "one column moved, and only that, is UTF-8");

    // After the wait, each read on its own: an answer within one read is
    // taken out, once; every other byte reaches the door, in order, at once.
    CharsetState late = charset_state(CallerCharset::Auto, "DOORPC_COM1");
    late.late_until = 1;
    std::string keys;
    bool taken_in = false;
    for (const std::string& p : split) {
        std::string got;
        bool looking = late.late_until != 0;
        late_reads(late, reinterpret_cast<const uint8_t*>(p.data()), p.size(), got);
        FUZZ_CHECK(late.reply.empty(), "no byte waits past its read");
        if (looking && late.late_until == 0) {
            FUZZ_CHECK(one_answer_taken(p, got), "the read less one answer");
            taken_in = true;
        } else {
            FUZZ_CHECK(got == p, "a read without the answer is the door's whole");
        }
        keys += got;
    }
    if (!taken_in) FUZZ_CHECK(keys == stream, "without an answer every byte is the door's");
}

}  // namespace zark_fuzz
