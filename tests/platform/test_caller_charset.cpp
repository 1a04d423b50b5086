// The caller's character set without a connection: the door's bytes into
// UTF-8, the caller's UTF-8 back into code page 437 across any split, and
// the asking of an auto caller's terminal, driven step by step with the
// clock's time handed in, so a terminal that never answers costs nothing.
#include <gtest/gtest.h>

#include <string>

#include "door/platform/host/caller_charset.h"

namespace {

using namespace pc::host;

std::string encode(const std::string& door, bool utf8 = true) {
    std::string out;
    charset_encode(utf8, reinterpret_cast<const uint8_t*>(door.data()), door.size(), out);
    return out;
}

// Each piece is one read of the caller's bytes.
std::string decode(std::initializer_list<std::string> pieces) {
    Utf8Reader r;
    std::string out;
    for (const std::string& p : pieces)
        charset_decode(r, reinterpret_cast<const uint8_t*>(p.data()), p.size(), out);
    return out;
}

TEST(CallerCharset, DoorBytesFrom80hUpGoOutAsUnicodeTheRestAsTheyAre) {
    struct Row {
        const char* what;
        std::string door, line;
    };
    const Row rows[] = {
        {"the title's rule", "\xC4\xC4", "\xE2\x94\x80\xE2\x94\x80"},
        {"an accented letter", "caf\x82", "caf\xC3\xA9"},
        {"a box corner and a block", "\xC9\xDB", "\xE2\x95\x94\xE2\x96\x88"},
        {"the last byte, a no-break space", "\xFF", "\xC2\xA0"},
        {"an escape sequence", "\x1b[1;33m", "\x1b[1;33m"},
        {"XON, XOFF, CR LF, BEL and NUL", std::string("\x11\x13\r\n\a\0", 6),
         std::string("\x11\x13\r\n\a\0", 6)},
    };
    for (const Row& r : rows) EXPECT_EQ(encode(r.door), r.line) << r.what;
    EXPECT_EQ(encode("\xC4\x82\xFF", false), "\xC4\x82\xFF") << "cp437: untouched";
}

TEST(CallerCharset, CallersUtf8ComesBackAsCodePage437) {
    struct Row {
        const char* what;
        std::initializer_list<std::string> reads;
        std::string door;
    };
    const Row rows[] = {
        {"é", {"\xC3\xA9"}, "\x82"},
        {"é split across two reads", {"\xC3", "\xA9"}, "\x82"},
        {"─ split byte by byte", {"\xE2", "\x94", "\x80"}, "\xC4"},
        {"ASCII and keys' sequences", {"ab\x1b[A\r"}, "ab\x1b[A\r"},
        {"no-break space", {"\xC2\xA0"}, "\xFF"},
        {"€ has no form: dropped",
         {"a\xE2\x82\xAC"
          "b"},
         "ab"},
        {"a picture glyph is no typed key", {"\xE2\x98\xBA"}, ""},
        {"an emoji (four bytes): dropped", {"\xF0\x9F\x98\x80!"}, "!"},
        {"a stray continuation byte",
         {"a\x80\xBF"
          "b"},
         "ab"},
        {"overlong '/' (C0 AF)", {"\xC0\xAF"}, ""},
        {"a surrogate (ED A0 80)", {"\xED\xA0\x80"}, ""},
        {"a sequence cut by ASCII: the ASCII stays",
         {"\xC3"
          "A",
          "\xA9"},
         "A"},
        {"a sequence cut by another start", {"\xE2\x94\xC3\xA9"}, "\x82"},
        {"F8h and up",
         {"\xF8\xFF"
          "x"},
         "x"},
    };
    for (const Row& r : rows) EXPECT_EQ(decode(r.reads), r.door) << r.what;
}

TEST(CallerCharset, SettingNamesTheThreeCharsets) {
    CallerCharset c = CallerCharset::Cp437;
    EXPECT_TRUE(parse_caller_charset("utf8", &c));
    EXPECT_EQ(c, CallerCharset::Utf8);
    EXPECT_TRUE(parse_caller_charset("auto", &c));
    EXPECT_EQ(c, CallerCharset::Auto);
    EXPECT_TRUE(parse_caller_charset("cp437", &c));
    EXPECT_EQ(c, CallerCharset::Cp437);
    for (const char* bad : {"UTF-8", "utf-8", "437", ""})
        EXPECT_FALSE(parse_caller_charset(bad, &c));
}

bool reads(CharsetState& s, const std::string& bytes) {
    return probe_reads(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

CharsetState asking() {
    CharsetState s = charset_state(CallerCharset::Auto, "DOORPC_COM1");
    EXPECT_TRUE(probe_starts(s, 0x1B, 1000));
    EXPECT_EQ(s.step, ProbeStep::Asking);
    EXPECT_EQ(s.deadline, 1000 + PROBE_WAIT);
    return s;
}

TEST(CallerCharset, AnsweringTerminalIsTakenAtItsWord) {
    struct Row {
        const char* what;
        std::string answer;
        bool utf8;
        const char* log;
    };
    const Row rows[] = {
        {"UTF-8: one column", "\x1b[12;2R", true,
         "DOORPC_COM1: the caller's terminal moved 1 column for one UTF-8 character: UTF-8"},
        {"code page 437: three columns", "\x1b[1;4R", false,
         "DOORPC_COM1: the caller's terminal moved 3 columns for one UTF-8 character: code page "
         "437"},
        {"two columns (a wide glyph)", "\x1b[1;3R", false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CharsetState s = asking();
        EXPECT_TRUE(reads(s, r.answer));
        EXPECT_EQ(s.step, ProbeStep::Decided);
        EXPECT_EQ(s.utf8, r.utf8);
        EXPECT_EQ(s.held_in, "") << "the answer is no key";
        if (r.log) {
            EXPECT_EQ(probe_verdict(s), r.log);
        }
    }
}

// The answer arrives in pieces and among keys: the keys stay the caller's,
// in order, and an arrow key's sequence is no answer.
TEST(CallerCharset, AnswerIsPickedOutOfKeysAcrossReads) {
    CharsetState s = asking();
    EXPECT_FALSE(reads(s, "a\x1b[A"));
    EXPECT_FALSE(reads(s, "\x1b[3"));
    EXPECT_FALSE(reads(s, ";"));
    EXPECT_FALSE(reads(s, "\x1b"));   // not a digit: that was no answer either
    EXPECT_FALSE(reads(s, "[3;0R"));  // columns count from 1
    EXPECT_EQ(s.held_in, "a\x1b[A\x1b[3;\x1b[3;0R");
    EXPECT_TRUE(reads(s, "\x1b[3;2Rbc"));
    EXPECT_TRUE(s.utf8);
    EXPECT_EQ(s.held_in, "a\x1b[A\x1b[3;\x1b[3;0Rbc");
}

TEST(CallerCharset, SilentTerminalIsCodePage437AndKeepsWhatWasTyped) {
    CharsetState s = asking();
    EXPECT_FALSE(reads(s, "y\x1b[1"));
    probe_gives_up(s);
    EXPECT_EQ(s.step, ProbeStep::Decided);
    EXPECT_FALSE(s.utf8);
    EXPECT_EQ(s.held_in, "y\x1b[1") << "a partial answer is handed on as typed";
    EXPECT_EQ(probe_verdict(s),
              "DOORPC_COM1: the caller's terminal did not answer the cursor position request: "
              "code page 437");
}

// After the wait an answer is still taken out of the caller's bytes, once,
// as far as one read brings it: no key is ever kept waiting for the rest.
TEST(CallerCharset, LateAnswerIsTakenOutOfOneRead) {
    struct Row {
        const char* what;
        std::string start;  // what the deadline left of an answer
        std::string bytes;
        std::string keys;
        bool taken;
    };
    const Row rows[] = {
        {"among keys", "", "a\x1b[5;2Rb", "ab", true},
        {"begun before the deadline", "\x1b[1", ";4R", "", true},
        {"an arrow key is no answer", "", "\x1b[A", "\x1b[A", false},
        {"an Esc key at the end goes at once", "", "x\x1b", "x\x1b", false},
        {"a start with no end in the read", "", "\x1b[1;2", "\x1b[1;2", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        CharsetState s = asking();
        probe_gives_up(s);
        s.reply = r.start;
        s.late_until = 5000;
        std::string keys;
        late_reads(s, reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size(), keys);
        EXPECT_EQ(keys, r.keys);
        EXPECT_EQ(s.late_until == 0, r.taken);
        EXPECT_EQ(s.reply, "");
        EXPECT_FALSE(s.utf8) << "the line stays as decided";
        if (!r.taken) continue;
        std::string again = "\x1b[1;2R", more;
        late_reads(s, reinterpret_cast<const uint8_t*>(again.data()), again.size(), more);
        EXPECT_EQ(more, again) << "a second answer is the caller's";
    }
}

// Line ends and plain text decide nothing; a character from 80h up before
// any escape comes only to a caller the door draws no ANSI for, who is not
// asked.
TEST(CallerCharset, CallerWithoutAnsiIsNotAsked) {
    CharsetState s = charset_state(CallerCharset::Auto, "DOORPC_COM2");
    for (uint8_t plain : {uint8_t('\r'), uint8_t('\n'), uint8_t(0x0C), uint8_t('T')}) {
        EXPECT_FALSE(probe_starts(s, plain, 0));
        EXPECT_EQ(s.step, ProbeStep::NotYet);
    }
    EXPECT_FALSE(probe_starts(s, 0xC4, 0));
    EXPECT_EQ(s.step, ProbeStep::Decided);
    EXPECT_FALSE(s.utf8);
    EXPECT_FALSE(s.asked);
    EXPECT_NE(probe_verdict(s).find("DOORPC_COM2: the door does not draw ANSI"), std::string::npos);

    for (CallerCharset fixed : {CallerCharset::Cp437, CallerCharset::Utf8}) {
        CharsetState f = charset_state(fixed, "DOORPC_COM1");
        EXPECT_FALSE(probe_starts(f, 0x1B, 0)) << "a fixed charset is never asked";
        EXPECT_EQ(f.utf8, fixed == CallerCharset::Utf8);
        EXPECT_EQ(probe_verdict(f), "") << "nor logged";
    }
}

}  // namespace
