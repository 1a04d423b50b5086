// A BBS's hang-up (SIGHUP, then SIGTERM) ends every session, at once: a
// sysop's local logon through a BBS that runs every door on a pty with
// DOORPC_COM1=stdio (the drop file says local, so the line goes unused and
// the pty is the door's local console), and a remote caller's.
#include <signal.h>
#include <sys/socket.h>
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

TEST(BinHangup, StdioLeftUnusedIsTheLocalConsole) {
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
TEST(BinHangup, HangupThenTerminateEndsALocalLogon) {
    LocalLogon l("hangup", {});
    to_main_menu(l.door, Typing::KeyByKey);
    kill(l.door.pid, SIGHUP);
    kill(l.door.pid, SIGTERM);
    read_rest(l.door, 1);
    EXPECT_EQ(wait_exit(l.door.pid, 4), 1) << "ended right after the menu's key read";
    EXPECT_NE(l.log().find(" node 1 end: SIG"), std::string::npos) << l.log();
}

// The hang-up drops the caller's carrier and the door ends as a lost
// carrier; the SIGTERM after it leaves no time for the carrier checks or the
// modem's hang-up (seconds at the real clock).
TEST(BinHangup, HangupThenTerminateEndsARemoteSessionAsALostCarrierAtOnce) {
    fixture::Config cfg;
    fs::path dir = board_folder("zark-hangup-remote", fixture::config_record(cfg), "DOOR.SYS",
                                fixture::door_sys({"COM1:", "38400", "JANE CALLER", 60, "GR"}));
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Proc door = start_door_headless(dir,
                                    {"DOORPC_COM1=fd:6", "DOORPC_CONSOLE=none", "DOORPC_LOG",
                                     "DOORPC_SCREEN_DUMP=" + (dir / "screen.txt").string()},
                                    {"ZARK.CFG"}, sv[0], 6);
    close(sv[0]);
    Proc caller;
    caller.fd = sv[1];
    ASSERT_NO_FATAL_FAILURE(to_main_menu(caller, Typing::KeyByKey));
    kill(door.pid, SIGHUP);
    kill(door.pid, SIGTERM);
    EXPECT_EQ(wait_exit(door.pid, 3), 1) << "ended right after the menu's key read";
    EXPECT_NE(file_bytes(dir / "screen.txt").find("CARRIER DROPPED! msg"), std::string::npos)
        << file_bytes(dir / "screen.txt");
    EXPECT_NE(file_bytes(dir / "zark.log").find(" end: the carrier was lost, exit status 1\n"),
              std::string::npos)
        << file_bytes(dir / "zark.log");
    close(caller.fd);
    fs::remove_all(dir);
}

}  // namespace
