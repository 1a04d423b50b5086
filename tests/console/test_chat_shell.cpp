// The chat (both sides echoed to both screens, only the sysop's ESC ends
// it) and the shell (the caller told to wait and told of the return, the
// status rows drawn again, nothing started without COMSPEC or a console).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "door/console/chat.h"
#include "door/console/dos_shell.h"
#include "tests/console/door_fixture.h"

using namespace door_test;

namespace {

const std::string CHAT_OPEN = "\x1b[2J\x1b[HPress (ESC) to end chat mode. Sysop chat active. \r\n";
const std::string CHAT_END = "\x1b[2J\x1b[H\r\nSysop chat ended. ";

// What the local screen showed when the sysop's ESC arrived.
std::string rows_at_esc[3];
int cursor_row_at_esc = -1;

void sysop_presses_esc(void*) {
    for (int r = 1; r <= 2; ++r) rows_at_esc[r] = screen_row(r);
    int col = 0;
    pc::video_cursor(&cursor_row_at_esc, &col);
    pc::keyboard_push(0x011B);
}

// The sysop's ESC a while after the chat opened, once the caller's bytes
// have been taken.
void esc_later() {
    rows_at_esc[1] = rows_at_esc[2] = "";
    pc::schedule_at(pc::now() + 200 * pc::NS_PER_MS, sysop_presses_esc, nullptr);
}

TEST_F(DoorTest, ChatCallerTypesHiAndEnter) {
    caller.type("Hi\r");
    esc_later();
    door_chat();
    EXPECT_EQ(sent, CHAT_OPEN + "Hi\r\n" + CHAT_END);
    const std::string banner = "Press (ESC) to end chat mode. Sysop chat active. ";
    EXPECT_EQ(rows_at_esc[1].substr(0, banner.size()), banner);
    EXPECT_EQ(rows_at_esc[2].substr(0, 3), "Hi ");
    EXPECT_EQ(cursor_row_at_esc, 2);  // 0-based: the row after "Hi"
    EXPECT_EQ(door_ending, 0);
}

TEST_F(DoorTest, ChatCallersEscIsEchoedAndTheChatGoesOn) {
    caller.type(
        std::string("a\x1b"
                    "b\0\x44\0\x42",
                    7));  // ESC, then the caller's F10 and F8
    esc_later();
    door_chat();
    // The NUL-prefixed scan codes are the caller's Enter, as at any prompt.
    EXPECT_EQ(sent, CHAT_OPEN +
                        "a\x1b"
                        "b\r\n\r\n" +
                        CHAT_END);
    EXPECT_EQ(rows_at_esc[2][1], '\x1b');
    EXPECT_EQ(door_ending, 0);
}

TEST_F(DoorTest, ChatSysopArrowIgnoredLettersAndEnterEchoed) {
    pc::keyboard_push(0x4800);  // Up
    pc::keyboard_push(0x2D78);  // x
    pc::keyboard_push(0x1C0D);  // Enter
    pc::keyboard_push(0x011B);  // Esc
    door_chat();
    EXPECT_EQ(sent, CHAT_OPEN + "x\r\n" + CHAT_END);
    EXPECT_EQ(local_ext_key, 0);
}

// F8 in the chat ends the session: the chat leaves at its next pass and,
// the session ending, clears nothing.
TEST_F(DoorTest, ChatEndsWhenAHotKeyInsideItEndsTheSession) {
    pc::keyboard_push(0x2300);  // Alt-H still works in here
    pc::keyboard_push(0x4200);  // F8
    door_chat();
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(exit_reason, EXIT_SYSOP_RETURN);
    EXPECT_EQ(status_page, STATUS_HELP);
    EXPECT_EQ(sent, CHAT_OPEN + "\r\nSysop chat ended. ");
}

TEST_F(DoorTest, ChatOpensFromTheKeyPollAndTheWaitGoesOn) {
    pc::keyboard_push(0x4400);  // F10
    pc::keyboard_push(0x011B);
    pc::keyboard_push(0x1E61);  // a, for the wait the chat interrupted
    EXPECT_EQ(door_poll_key(), 0);
    EXPECT_EQ(sent, CHAT_OPEN + CHAT_END);
    EXPECT_EQ(door_poll_key(), 'a');
}

const std::string SHELL_TEXT =
    "\r\nSysop has exited to DOS, please standby ...\r\n\r\nSysop has returned. Thanks for "
    "waiting. \r\n";

struct ShellTest : DoorTest {
    std::string marker;
    void SetUp() override {
        DoorTest::SetUp();
        char dir[] = "/tmp/zark-shell-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        marker = folder + "/ran";
        std::string script = folder + "/shell.sh";
        std::ofstream(script) << "#!/bin/sh\necho ran > " << marker << "\n";
        chmod(script.c_str(), 0700);
        setenv("COMSPEC", script.c_str(), 1);
        local_goto(5, 1);
        local_attr = 0x0E;
    }
    void TearDown() override {
        unsetenv("COMSPEC");
        std::remove(marker.c_str());
        std::remove((folder + "/shell.sh").c_str());
        rmdir(folder.c_str());
        DoorTest::TearDown();
    }
    bool shell_ran() const { return access(marker.c_str(), F_OK) == 0; }
    std::string folder;
};

TEST_F(ShellTest, RunsComspecAndTellsTheCallerBothWays) {
    door_shell();
    EXPECT_TRUE(shell_ran());
    EXPECT_EQ(sent, SHELL_TEXT);
    EXPECT_EQ(timer_busy, 0);
    EXPECT_EQ(local_attr, 0x0E);
    EXPECT_EQ(scroll_window.bottom_row, 22);
    EXPECT_EQ(screen_row(25).substr(0, 8), door_session.start_date_text);
    EXPECT_EQ(pc::video_cell(24, 79).attr, 0x70);
}

TEST_F(ShellTest, NoComspecMeansNoShellButTheSameMessages) {
    unsetenv("COMSPEC");
    door_shell();
    EXPECT_FALSE(shell_ran());
    EXPECT_EQ(sent, SHELL_TEXT);
    EXPECT_EQ(timer_busy, 0);
}

TEST_F(ShellTest, ANodeWithoutAConsoleHasNoShell) {
    std::string comspec = std::getenv("COMSPEC");
    shutdown_door();
    boot_door(14, 0, 0, false, true);
    setenv("COMSPEC", comspec.c_str(), 1);
    pc::keyboard_push(0x3F00);  // F5, as if the sysop could press it
    door_poll_key();
    EXPECT_FALSE(shell_ran());
    EXPECT_EQ(sent, SHELL_TEXT);
}

}  // namespace
