// A sysop's local logon through a BBS that runs every door on a pty with
// DOORPC_COM1=stdio: the drop file says local, so the line goes unused and
// the pty is the door's local console; the BBS's hang-up ends it.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

using namespace built_door;

struct LocalLogon {
    fs::path dir;
    Proc door;
    LocalLogon(const std::string& tag, const std::vector<std::string>& settings) {
        dir = board_folder("zark-local-" + tag, fixture::config_record(fixture::Config{}),
                           "DOOR.SYS", fixture::door_sys({}));  // COM0:, a local logon
        termios cooked = cooked_settings();
        Pty pty;
        pty.settings = &cooked;
        std::vector<std::string> env{"TERM=xterm", "DOORPC_COM1=stdio", "DOORPC_CONSOLE",
                                     "DOORPC_LOG", "COMSPEC"};
        env.insert(env.end(), settings.begin(), settings.end());
        door = start_door_on_pty(dir, env, pty);
    }
    ~LocalLogon() {
        if (door.fd >= 0) close(door.fd);
        fs::remove_all(dir);
    }
    std::string log() { return file_bytes(dir / "zark.log"); }
};

TEST(BinLocalLogon, StdioLeftUnusedIsTheLocalConsole) {
    LocalLogon l("console", {"DOORPC_TIME_SCALE=20"});
    ASSERT_TRUE(read_until(l.door, "\x1b[?1049h")) << "the console takes the terminal\n"
                                                   << l.door.out;
    to_main_menu(l.door, Typing::KeyByKey);
    type(l.door, "q", Typing::KeyByKey);
    ASSERT_TRUE(read_until(l.door, "Quit to BBS? (Y/n) > ")) << l.door.out;
    type(l.door, "\r");
    EXPECT_EQ(finish(l.door), 0);
    EXPECT_NE(l.log().find(" node 1 COM1 went unused (DOORPC_COM1=stdio): the drop file is for "
                           "a local logon\n"),
              std::string::npos)
        << l.log();
}

// Without a carrier to watch, SIGHUP ends the session as SIGTERM does, and
// the SIGTERM that follows it is no reason to linger (at the real clock,
// the inactivity limit is minutes away).
TEST(BinLocalLogon, HangupThenTerminateEndsIt) {
    LocalLogon l("hangup", {});
    to_main_menu(l.door, Typing::KeyByKey);
    kill(l.door.pid, SIGHUP);
    kill(l.door.pid, SIGTERM);
    read_rest(l.door, 1);
    EXPECT_EQ(wait_exit(l.door.pid, 4), 1) << "ended right after the menu's key read";
    EXPECT_NE(l.log().find(" node 1 end: SIG"), std::string::npos) << l.log();
}

}  // namespace
