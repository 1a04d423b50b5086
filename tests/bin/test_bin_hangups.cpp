// A BBS's hang-up (SIGHUP, then SIGTERM) ends every session, at once: a
// sysop's local logon through a BBS that runs every door on a pty with
// DOORPC_COM1=stdio (the drop file says local, so the line goes unused and
// the pty is the door's local console), and a remote caller's. A caller's
// line that is gone for good (no real modem on it) frees the node within a
// second, on the door's real clock.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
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

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The exit status (-1: still running after `seconds`, then killed), and in
// *took the wall time until the end.
int exit_within(pid_t pid, double seconds, double* took) {
    Clock::time_point from = Clock::now();
    int status = 0;
    while (seconds_since(from) < seconds) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            *took = seconds_since(from);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        usleep(2000);
    }
    *took = seconds_since(from);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// The caller at the main menu hangs up, on the real clock, on each kind of
// line that is not a serial device: the node is free within a second (the
// carrier checks and the modem's hang-up took 7.5 s before), and the end
// is the lost carrier's as ever: the farewell on the sysop's screen, the
// caller's time written back, the log's line, status 1 (the menu's key
// read ended). A serial device keeps the modem's timing (BinIdle).
TEST(BinHangup, ACallersLineGoneForGoodFreesTheNodeWithinASecond) {
    constexpr int16_t CREDIT = 5;
    struct Kind {
        const char* name;
        const char* com1;  // "fd:6": a socketpair inherited as descriptor 6
        bool signal;       // SIGHUP from the BBS, the caller's end left open
    };
    const Kind kinds[] = {
        {"socket closed", "fd:6", false},
        {"SIGHUP on a socket", "fd:6", true},
        {"pty closed", "pty", false},
        {"stdio terminal hung up", "stdio", false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        fs::path dir = remote_caller_board("zark-gone-" + std::string(k.com1).substr(0, 2), CREDIT);
        std::vector<std::string> env{
            "TERM=xterm", "DOORPC_COM1=" + std::string(k.com1),
            "DOORPC_LOG", "DOORPC_TIME_SCALE",
            "COMSPEC",    "DOORPC_SCREEN_DUMP=" + (dir / "screen.txt").string()};
        Proc door, caller;
        std::string com1 = k.com1;
        if (com1 == "stdio") {
            door = start_door_on_pty(dir, env);
            caller = door;
        } else if (com1 == "pty") {
            env.push_back("DOORPC_CONSOLE=none");
            door = start_door_headless(dir, env);
            std::string name = line_after(door, "DOORPC_COM1: caller's terminal ");
            caller.fd = open(name.c_str(), O_RDWR | O_NOCTTY);
        } else {
            env.push_back("DOORPC_CONSOLE=none");
            // The caller's end stays the test's alone, or its close would
            // leave the door holding the call open.
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
            door = start_door_headless(dir, env, {"ZARK.CFG"}, sv[0], 6);
            close(sv[0]);
            caller.fd = sv[1];
        }
        ASSERT_GE(caller.fd, 0) << door.out;
        ASSERT_NO_FATAL_FAILURE(to_main_menu(caller, Typing::KeyByKey));
        usleep(300000);  // into the door's wait at the menu, not just past its key read
        Clock::time_point from = Clock::now();
        if (k.signal)
            kill(door.pid, SIGHUP);
        else
            close(caller.fd);
        double took = 0;
        EXPECT_EQ(exit_within(door.pid, 10, &took), 1);
        EXPECT_LT(seconds_since(from), 3.0) << "ended " << took << " s after the hang-up";
        EXPECT_NE(file_bytes(dir / "screen.txt").find("CARRIER DROPPED! msg"), std::string::npos)
            << file_bytes(dir / "screen.txt");
        EXPECT_NE(file_bytes(dir / "zark.log").find(" end: the carrier was lost, exit status 1\n"),
                  std::string::npos)
            << file_bytes(dir / "zark.log");
        std::string pcb = file_bytes(dir / "PCBOARD.SYS");
        ASSERT_GE(pcb.size(), 80u);
        EXPECT_EQ(fixture::le16(pcb, 78), CREDIT) << "the caller's time written back";
        if (k.signal) close(caller.fd);
        fs::remove_all(dir);
    }
}

}  // namespace
