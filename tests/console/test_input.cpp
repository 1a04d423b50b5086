#include <cstring>
#include <string>

#include "tests/console/door_fixture.h"

using namespace door_test;

namespace {

constexpr uint16_t KEY_F1 = 0x3B00;
constexpr uint16_t KEY_UP = 0x4800;

TEST_F(DoorTest, LocalKeyComesBeforeTheCallersByte) {
    pc::keyboard_push('x');
    caller.type("y");
    EXPECT_EQ(door_poll_key(), 'x');
    EXPECT_EQ(key_source, 1);
    EXPECT_EQ(door_poll_key(), 'y');
    EXPECT_EQ(key_source, 2);
    EXPECT_EQ(door_poll_key(), 0);
    EXPECT_EQ(key_source, 0);
}

TEST_F(DoorTest, LocalExtendedKeyIsItsScanCodeTimes256) {
    pc::keyboard_push(0x4800);
    EXPECT_EQ(door_poll_key(), KEY_UP);
    EXPECT_EQ(local_ext_key, 1);
    pc::keyboard_push(0x1E61);
    EXPECT_EQ(door_poll_key(), 'a');
    EXPECT_EQ(local_ext_key, 0);
}

TEST_F(DoorTest, CallersNulAndScanCodeActAsEnter) {
    struct Case {
        std::string bytes;
        std::vector<uint16_t> keys;
    } cases[] = {
        {std::string("\0\x48", 2), {0, 0x0D}},
        {std::string("\0\x0e\x41", 3), {0, 0, 0x0D}},
        {std::string("\0\x0e\x0e\x50q", 5), {0, 0, 0, 0x0D, 'q'}},
        {std::string("\0\0", 2), {0, 0x0D}},
    };
    for (const Case& c : cases) {
        remote_nul_pending = 0;
        caller.type(c.bytes);
        std::vector<uint16_t> got;
        for (size_t i = 0; i < c.keys.size(); ++i) got.push_back(door_poll_key());
        EXPECT_EQ(got, c.keys) << "bytes of length " << c.bytes.size();
        EXPECT_EQ(remote_nul_pending, 0);
    }
}

TEST_F(DoorTest, CallersBytesNeverReachTheLocalKeyboard) {
    caller.type(std::string("\0\x3f", 2));  // F5's scan code
    door_poll_key();
    door_poll_key();
    EXPECT_EQ(pc::keyboard_count(), 0);
    EXPECT_EQ(local_ext_key, 0);

    // So a caller's function key ends a prompt's answer as Enter, where a
    // local one would be ignored and the answer read again.
    caller.type(std::string("ok\0\x3b", 4));
    door_prompt_pair("a", "b");
    EXPECT_STREQ(door_input_buffer, "OK");
    EXPECT_EQ(door_ending, 0);
    EXPECT_EQ(caller.pending(), 0u);
}

TEST_F(DoorTest, GetKeyWaitsForAKey) {
    uint64_t before = pc::now();
    // Nothing typed: the wait lets virtual time pass until the caller types.
    struct Typer {
        static void type(void*) { caller.type("k"); }
    };
    pc::schedule_at(pc::now() + 3 * pc::NS_PER_SEC, Typer::type, nullptr);
    EXPECT_EQ(door_get_key(), 'k');
    EXPECT_GE(pc::now() - before, 3 * pc::NS_PER_SEC);
}

TEST_F(DoorTest, GetKeyGivesOneAtOnceWhenEnding) {
    pc::keyboard_push('a');
    caller.type("b");
    door_ending = 1;
    EXPECT_EQ(door_get_key(), 1);
}

TEST_F(DoorTest, KeyIsComparesOnePoll) {
    pc::keyboard_push('s');
    EXPECT_EQ(door_key_is('s'), 1);
    pc::keyboard_push('t');
    EXPECT_EQ(door_key_is('s'), 0);
    EXPECT_EQ(door_key_is('t'), 0);  // the t was taken by the last call
}

TEST_F(DoorTest, LineStopsAtTheLimitWithABell) {
    caller.type("abcd\r");
    char buf[4];
    memset(buf, 'Z', sizeof buf);
    door_input_line(buf, 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(sent, "abc\x07");
}

TEST_F(DoorTest, BackspaceErasesOnlyWhatWasTyped) {
    caller.type("\b\r");
    char buf[8];
    door_input_line(buf, 7);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(sent, "");

    caller.type("ab\b\r");
    door_input_line(buf, 7);
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(sent, "ab\b \b");
}

// The caller's DEL is the Backspace key of most terminals.
TEST_F(DoorTest, ControlCodesAreDroppedDelErasesAndHighBytesKept) {
    caller.type("ab\x1b\n\t\x7f\xe9\r");
    char buf[8];
    door_input_line(buf, 7);
    EXPECT_STREQ(buf, "a\xe9");
    EXPECT_EQ(sent, "ab\b \b\xe9");
}

TEST_F(DoorTest, MaskedLineEchoesDots) {
    door_input_mask = 1;
    caller.type("pw1\r");
    char buf[13];
    door_input_line(buf, 12);
    EXPECT_STREQ(buf, "pw1");
    EXPECT_EQ(sent, "...");
    EXPECT_EQ(screen_text().find("pw1"), std::string::npos);
}

TEST_F(DoorTest, LineReturnsWhatItHasWhenTheSessionEnds) {
    struct Ender {
        static void end(void*) { door_ending = 1; }
    };
    caller.type("ab");
    pc::schedule_at(pc::now() + 2 * pc::NS_PER_SEC, Ender::end, nullptr);
    char buf[8];
    door_input_line(buf, 7);
    EXPECT_STREQ(buf, "ab");
}

// The sysop's F8 (or a break, or the time running out) ends the session
// inside the line's own poll: the line returns then, without first waiting
// for the next thing that could happen, which may be a minute away.
TEST_F(DoorTest, LineEndedByItsOwnPollReturnsWithoutWaiting) {
    pc::Nanos before = pc::now();
    pc::keyboard_push(0x4200);  // F8
    char buf[8];
    door_input_line(buf, 7);
    EXPECT_EQ(exit_reason, EXIT_SYSOP_RETURN);
    EXPECT_EQ(pc::now(), before);
}

TEST_F(DoorTest, UpperLineUpperCasesOnlyLetters) {
    caller.type("ab z\xe9{1\r");
    door_input_upper();
    EXPECT_STREQ(door_input_buffer, "AB Z\xe9{1");
    EXPECT_EQ(sent, "ab z\xe9{1");  // echoed as typed
}

TEST_F(DoorTest, LocalFunctionKeyEndsTheUpperLine) {
    push_keys("hi");
    pc::keyboard_push(KEY_F1);
    door_input_upper();
    EXPECT_STREQ(door_input_buffer, "HI");
    EXPECT_EQ(local_ext_key, 1);
}

TEST_F(DoorTest, PromptPairIgnoresLocalFunctionKeys) {
    push_keys("x");
    pc::keyboard_push(KEY_F1);
    push_keys("ok\r");
    local_attr = 0x70;
    door_prompt_pair("First", "Second");
    EXPECT_STREQ(door_input_buffer, "OK");
    // The prompt is printed once, in yellow then light green, and the colour
    // goes back to the remembered attribute (above 17: 7).
    EXPECT_EQ(sent, std::string("\x1b[1;33;40mFirst\x1b[1;32;40mSecond\x1b[0;37;40mxok"));
}

TEST_F(DoorTest, InputAndEraseRemovesTheAnswerAndExtraColumns) {
    caller.type("abc\r");
    door_input_and_erase(2);
    EXPECT_STREQ(door_input_buffer, "ABC");
    std::string erase;
    for (int i = 0; i < 5; ++i) erase += "\b \b";
    EXPECT_EQ(sent, "abc" + erase);
}

TEST_F(DoorTest, NextParamTakesWordsApartUntilExhausted) {
    strcpy(door_input_buffer, " ;AB;CD  E; ");
    EXPECT_EQ(door_next_param(), 1);
    EXPECT_STREQ(door_param, "AB");
    EXPECT_EQ(door_next_param(), 1);
    EXPECT_STREQ(door_param, "CD");
    EXPECT_EQ(door_next_param(), 1);
    EXPECT_STREQ(door_param, "E");
    EXPECT_EQ(door_next_param(), 0);
    EXPECT_STREQ(door_param, "");
    EXPECT_EQ(door_next_param(), 0);  // stays exhausted

    caller.type("new words\r");  // a new line starts over
    door_input_upper();
    EXPECT_EQ(door_next_param(), 1);
    EXPECT_STREQ(door_param, "NEW");
}

TEST_F(DoorTest, NextParamOnAnEmptyOrBlankLine) {
    door_input_buffer[0] = 0;
    EXPECT_EQ(door_next_param(), 0);
    strcpy(door_input_buffer, " ; ");
    EXPECT_EQ(door_next_param(), 0);
    EXPECT_STREQ(door_param, "");
}

TEST_F(DoorTest, MorePromptAnswers) {
    struct Case {
        const char* typed;
        int16_t abort;
        int16_t result;
    } cases[] = {
        {"\r", 0, 1},   {"y\r", 0, 1},   {"n\r", 0, 2},   {"no\r", 0, 2},
        {"ns\r", 0, 0}, {"NSX\r", 0, 0}, {"N S\r", 0, 2}, {"x\r", 0, 1},
        {" ;\r", 0, 1}, {"y\r", 1, 2},   {"\r", 1, 1},    {" ns\r", 0, 2},
    };
    for (const Case& c : cases) {
        // With the abort off, the prompt's own output clears a Ctrl-K seen.
        // With it on, the caller's Ctrl-K stands until the caller's next
        // byte, so the answer comes from the local keyboard.
        abort_enabled = c.abort;
        abort_seen = 0;
        if (c.abort) {
            caller.type("\x0b");
            push_keys(c.typed);
        } else {
            caller.type(c.typed);
        }
        sent.clear();
        EXPECT_EQ(door_more_prompt(), c.result) << '"' << c.typed << "\" abort " << c.abort;
        if (c.abort) continue;  // an aborted output sends nothing
        size_t typed_len = strlen(c.typed) - 1;
        std::string erase;
        for (size_t i = 0; i < typed_len + 44; ++i) erase += "\b \b";
        ASSERT_GE(sent.size(), erase.size());
        EXPECT_EQ(sent.substr(sent.size() - erase.size()), erase) << c.typed;
    }
}

TEST_F(DoorTest, PollRunsTheTimeCheckAndTheStatusRefresh) {
    door_session.minutes_left = -1;
    status_refresh = 1;
    door_poll_key();
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(exit_reason, 4);
    EXPECT_EQ(status_refresh, 0);
}

TEST_F(DoorTest, KeysRestartTheInactivityClock) {
    idle_minutes = 2;
    idle_seconds = 30;
    pc::keyboard_push(0x2300);  // Alt-H, an extended key
    door_poll_key();
    EXPECT_EQ(idle_minutes, 0);
    EXPECT_EQ(idle_seconds, 0);
    idle_minutes = 1;
    caller.type("c");
    door_poll_key();
    EXPECT_EQ(idle_minutes, 0);
}

}  // namespace
