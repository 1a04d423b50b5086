// The built door headless, its caller on a TCP socket, and zarkspy lending
// it a sysop's terminal (a real pty) at run time: the screen and status rows
// drawn at once, the hot keys, chat with the caller, the shell, detaching by
// Ctrl-] and by zarkspy's death, attaching again, the one-at-a-time and
// who-may rules, the list of nodes, and the door ending under the sysop.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"
#include "tests/support/terminal_screen.h"

namespace {

using namespace built_door;

constexpr char CTRL_RIGHT_BRACKET[] = "\x1d";
constexpr char ALT_H[] = "\x1bh";
constexpr char F5[] = "\x1b[15~";
constexpr char F10[] = "\x1b[21~";

fs::path make_board(const std::string& tag) {
    fs::path dir = remote_caller_board("zark-spy-" + tag);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    return dir;
}

struct Node {
    fs::path dir;
    fs::path spy;
    Proc door;    // its standard error
    Proc caller;  // the caller's end of the TCP line
};

// The door as a BBS starts it for a caller on the network: no terminal, a
// listening TCP line, the spy socket in its folder.
Node start_node(const std::string& tag, const std::string& comspec = "") {
    Node n;
    n.dir = make_board(tag);
    // Named by the node's whole folder, as the set-up page names it.
    n.spy = n.dir / "_srv_sbbs_node1_.spy";
    n.door = start_door_headless(
        n.dir, {"TERM=dumb", "DOORPC_TIME_SCALE=10", "DOORPC_COM1=tcp-listen:127.0.0.1:0",
                "DOORPC_SPY=" + n.spy.string(), "DOORPC_CONSOLE",
                comspec.empty() ? "COMSPEC" : "COMSPEC=" + comspec});
    n.caller.fd = connect_loopback(listening_port(n.door));
    return n;
}

// zarkspy on a terminal of its own, a cooked pty of 80 x 25 that shows code
// page 437 (so its screen reads back exactly as the door's cells).
Proc start_spy(const std::vector<std::string>& argv, const std::vector<std::string>& prefix = {}) {
    termios cooked = cooked_settings();
    cooked.c_lflag |= IEXTEN;
    std::vector<std::string> all = prefix;
    all.push_back(ZARKSPY_PATH);
    all.insert(all.end(), argv.begin(), argv.end());
    return start_on_pty(all, {"TERM=xterm", "LC_ALL=C.CP437"}, &cooked);
}

// The spy's screen: the bytes since the last full redraw, through a terminal
// emulator.
scenario::Screen spy_screen(const Proc& spy) {
    size_t at = spy.out.rfind("\x1b[2J");
    return scenario::terminal_screen(at == std::string::npos ? spy.out : spy.out.substr(at));
}

bool screen_shows(Proc& spy, int row, const std::string& text, int seconds = 10) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (spy_screen(spy).row(row).find(text) != std::string::npos) return true;
        if (Clock::now() > deadline) return false;
        drain(spy, 50);
    }
}

termios pty_settings(const Proc& spy) {
    termios t{};
    tcgetattr(spy.fd, &t);
    return t;
}

bool cooked(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO); }

// Walks the caller from the title screen to the main menu.
void caller_to_menu(Node& n) { to_main_menu(n.caller); }

void end_node(Node& n) {
    if (n.caller.fd >= 0) close(n.caller.fd);
    if (n.door.pid > 0 && alive(n.door.pid)) wait_exit(n.door.pid, 10);
    fs::remove_all(n.dir);
}

TEST(BinSpy, AttachSeesTheWholeScreenPagesChatsDetachesAndAttachesAgain) {
    Node n = start_node("main");
    ASSERT_GE(n.caller.fd, 0) << n.door.out;
    ASSERT_TRUE(read_until(n.caller, "any key")) << n.caller.out;
    struct stat st {};
    ASSERT_EQ(lstat(n.spy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    auto started = Clock::now();
    Proc spy = start_spy({n.spy.string()});
    ASSERT_TRUE(screen_shows(spy, 25, "ALT-H=Help")) << spy_screen(spy).dump();
    auto drawn = Clock::now();
    std::cout << "[ zarkspy start to full screen: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(drawn - started).count()
              << " ms ]\n";
    scenario::Screen s = spy_screen(spy);
    EXPECT_NE(s.row(24).find("JANE CALLER"), std::string::npos) << s.dump();
    EXPECT_TRUE(s.find_row("any key")) << "the title screen as the caller sees it\n" << s.dump();
    EXPECT_FALSE(cooked(pty_settings(spy))) << "raw mode while attached";

    // The status pages answer the sysop's keys.
    type(spy, ALT_H);
    EXPECT_TRUE(screen_shows(spy, 25, "F5=Shell")) << spy_screen(spy).dump();
    type(spy, ALT_H);
    EXPECT_TRUE(screen_shows(spy, 24, "DTE Baud")) << spy_screen(spy).dump();
    type(spy, ALT_H);
    EXPECT_TRUE(screen_shows(spy, 25, "ALT-H=Help")) << spy_screen(spy).dump();

    // Chat: the caller types on the far side, the sysop here.
    type(spy, F10);
    ASSERT_TRUE(read_until(n.caller, "Sysop chat active.")) << n.caller.out;
    type(n.caller, "Hi\r");
    EXPECT_TRUE(screen_shows(spy, 2, "Hi")) << spy_screen(spy).dump();
    type(spy, "Yo");
    EXPECT_TRUE(read_until(n.caller, "Yo")) << n.caller.out;
    type(spy, "\x1b");
    ASSERT_TRUE(read_until(n.caller, "Sysop chat ended.")) << n.caller.out;

    // A second sysop is told that one is here already.
    Proc second = start_spy({n.spy.string()});
    EXPECT_TRUE(read_until(second, "another sysop")) << second.out;
    EXPECT_EQ(wait_exit(second.pid), 1);
    close(second.fd);

    Proc listing = start_spy({"--list", n.dir.string()});
    EXPECT_TRUE(read_until(listing, "attached")) << listing.out;
    EXPECT_NE(listing.out.find("JANE CALLER"), std::string::npos) << listing.out;
    // The columns stay under their headings, whatever the socket's name.
    size_t head = listing.out.find("SOCKET"), row = listing.out.find("_srv_sbbs_node1_.spy");
    ASSERT_NE(head, std::string::npos) << listing.out;
    ASSERT_NE(row, std::string::npos) << listing.out;
    EXPECT_EQ(listing.out.find("CALLER", head) - head, listing.out.find("JANE CALLER", row) - row)
        << listing.out;
    EXPECT_EQ(wait_exit(listing.pid), 0);
    close(listing.fd);

    // Ctrl-] gives the terminal back as it was.
    type(spy, CTRL_RIGHT_BRACKET);
    EXPECT_TRUE(read_until(spy, "detached from")) << spy.out;
    EXPECT_EQ(wait_exit(spy.pid), 0);
    EXPECT_NE(spy.out.find("\x1b[?1049l"), std::string::npos) << "off the door's screen";
    close(spy.fd);

    // The caller noticed nothing and goes on; nothing of the attach reached it.
    type(n.caller, " ");
    caller_to_menu(n);
    for (const char* local : {"\x1b[?1049h", "ALT-H=Help", "DTE Baud", "detached"})
        EXPECT_EQ(n.caller.out.find(local), std::string::npos) << local;

    // Attached again, the sysop sees the menu at once; the door ends under
    // the sysop, who keeps the farewell and hears the status.
    Proc again = start_spy({n.spy.string()});
    ASSERT_TRUE(screen_shows(again, 25, "ALT-H=Help")) << spy_screen(again).dump();
    EXPECT_TRUE(spy_screen(again).find_row("Zark List Command?")) << spy_screen(again).dump();
    type(n.caller, "q");
    ASSERT_TRUE(read_until(n.caller, "Quit to BBS? (Y/n) > ")) << n.caller.out;
    type(n.caller, "\r");
    EXPECT_EQ(wait_exit(n.door.pid), 0);
    EXPECT_TRUE(read_until(again, "ended with exit status 0")) << again.out;
    EXPECT_NE(again.out.find("Thank You for using"), std::string::npos) << "the last screen stays";
    EXPECT_EQ(wait_exit(again.pid), 0);
    EXPECT_TRUE(cooked(pty_settings(again)));
    close(again.fd);
    EXPECT_FALSE(fs::exists(n.spy)) << "the socket goes with the door";
    end_node(n);
}

TEST(BinSpy, ZarkspyKilledLeavesTheNodeHeadlessAndTheTerminalCooked) {
    Node n = start_node("kill");
    ASSERT_GE(n.caller.fd, 0) << n.door.out;
    caller_to_menu(n);
    Proc spy = start_spy({n.spy.string()});
    ASSERT_TRUE(screen_shows(spy, 25, "ALT-H=Help")) << spy_screen(spy).dump();
    kill(spy.pid, SIGKILL);
    waitpid(spy.pid, nullptr, 0);
    // The door gives the terminal its settings back.
    bool restored = false;
    for (int i = 0; i < 250 && !restored; ++i) {
        restored = cooked(pty_settings(spy));
        if (!restored) usleep(20000);
    }
    EXPECT_TRUE(restored);
    close(spy.fd);
    type(n.caller, "1");
    EXPECT_TRUE(read_until(n.caller, "Empty List.")) << "the session goes on\n" << n.caller.out;
    Proc again = start_spy({n.spy.string()});
    EXPECT_TRUE(screen_shows(again, 25, "ALT-H=Help")) << spy_screen(again).dump();
    type(again, CTRL_RIGHT_BRACKET);
    EXPECT_EQ(wait_exit(again.pid), 0);
    close(again.fd);
    EXPECT_TRUE(alive(n.door.pid));
    kill(n.door.pid, SIGTERM);
    end_node(n);
}

TEST(BinSpy, ShellRunsOnTheSpysTerminalAndTheDoorComesBack) {
    Node n = start_node("shell", "/bin/sh");
    ASSERT_GE(n.caller.fd, 0) << n.door.out;
    caller_to_menu(n);
    Proc spy = start_spy({n.spy.string()});
    ASSERT_TRUE(screen_shows(spy, 25, "ALT-H=Help")) << spy_screen(spy).dump();
    type(spy, F5);
    // The shell has the spy's terminal: off the door's screen, cooked.
    ASSERT_TRUE(read_until(spy, "\x1b[?1049l")) << spy.out;
    drain(spy, 300);
    EXPECT_TRUE(cooked(pty_settings(spy)));
    type(spy, "echo SHELL-$((6*7)); exit\n");
    EXPECT_TRUE(read_until(spy, "SHELL-42")) << spy.out;
    EXPECT_TRUE(read_until(n.caller, "please standby")) << n.caller.out;
    EXPECT_TRUE(read_until(n.caller, "Sysop has returned. Thanks for waiting. ")) << n.caller.out;
    EXPECT_TRUE(screen_shows(spy, 25, "ALT-H=Help")) << "the door's screen is back\n"
                                                     << spy_screen(spy).dump();
    EXPECT_EQ(n.caller.out.find("SHELL-42"), std::string::npos);
    type(spy, CTRL_RIGHT_BRACKET);
    EXPECT_EQ(wait_exit(spy.pid), 0);
    close(spy.fd);
    kill(n.door.pid, SIGTERM);
    end_node(n);
}

// Anyone but the door's user and root is refused, by the socket's mode and,
// for a process that may pass it, by the door itself; the door goes on.
TEST(BinSpy, AnotherUserIsRefusedAndTheDoorGoesOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run zarkspy under another uid";
    Node n = start_node("uid");
    ASSERT_GE(n.caller.fd, 0) << n.door.out;
    caller_to_menu(n);
    struct Case {
        std::vector<std::string> setpriv;
        const char* said;
    };
    const std::vector<std::string> nobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                             "--clear-groups"};
    std::vector<std::string> past_mode = nobody;
    past_mode.insert(past_mode.end(), {"--inh-caps=+dac_override", "--ambient-caps=+dac_override"});
    for (const Case& c :
         {Case{nobody, "permission denied"}, Case{past_mode, "only the door's own user (uid 0)"}}) {
        Proc spy = start_spy({n.spy.string()}, c.setpriv);
        EXPECT_TRUE(read_until(spy, c.said)) << spy.out;
        EXPECT_EQ(wait_exit(spy.pid), 1);
        close(spy.fd);
    }
    type(n.caller, "1");
    EXPECT_TRUE(read_until(n.caller, "Empty List.")) << n.caller.out;
    EXPECT_TRUE(alive(n.door.pid));
    kill(n.door.pid, SIGTERM);
    end_node(n);
}

// The other way round: another user listening at the spy path (a folder
// anyone may write in) is refused before the terminal goes anywhere, both
// by attaching and by the list of nodes.
TEST(BinSpy, AListenerOfAnotherUserIsRefusedAndGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to listen under another uid";
    fs::path dir = fresh_folder("zark-spy-trap");
    fs::permissions(dir, fs::perms::all);
    fs::path trap = dir / "node1.spy";
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    pid_t listener = fork();
    if (listener == 0) {
        close(result[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, trap.c_str(), sizeof a.sun_path - 1);
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0) _exit(4);
        if (write(result[1], "L", 1) != 1) _exit(5);
        // Whatever each connection brings, a request or a descriptor, is told.
        for (int i = 0; i < 2; i++) {
            int c = accept(s, nullptr, nullptr);
            char buf[256];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            iovec iov{buf, sizeof buf};
            msghdr m{};
            m.msg_iov = &iov;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            ssize_t got = recvmsg(c, &m, 0);
            const char* told = got > 0 ? (m.msg_controllen > 0 ? "T" : "R") : "-";
            if (write(result[1], told, 1) != 1) _exit(6);
            close(c);
        }
        _exit(0);
    }
    close(result[1]);
    char ready = 0;
    ASSERT_EQ(read(result[0], &ready, 1), 1);

    Proc spy = start_spy({trap.string()});
    EXPECT_TRUE(read_until(spy, "held by uid 65534")) << spy.out;
    EXPECT_NE(spy.out.find("nothing was sent to it"), std::string::npos) << spy.out;
    EXPECT_EQ(wait_exit(spy.pid), 1);
    close(spy.fd);
    Proc list = start_spy({"--list", dir.string()});
    EXPECT_TRUE(read_until(list, "held by uid 65534")) << list.out;
    EXPECT_EQ(wait_exit(list.pid), 0);
    close(list.fd);

    std::string told;
    char c;
    while (told.size() < 2 && read(result[0], &c, 1) == 1) told += c;
    EXPECT_EQ(told, "--") << "R: a request reached the listener, T: the terminal did";
    close(result[0]);
    wait_exit(listener);
    fs::remove_all(dir);
}

// A door on a terminal of its own takes no spy.
TEST(BinSpy, ADoorWithItsOwnConsoleRefusesTheSpy) {
    fs::path dir = make_board("tty");
    fixture::Config cfg;
    std::ofstream(dir / "ZARK.CFG", std::ios::binary) << fixture::config_record(cfg);
    std::ofstream(dir / "DOOR.SYS", std::ios::binary) << fixture::door_sys({});
    fs::path sock = dir / "node.spy";
    Proc door = start_door_on_pty(dir, {"TERM=xterm", "DOORPC_SPY=" + sock.string()});
    ASSERT_TRUE(read_until(door, "any key")) << door.out;
    Proc spy = start_spy({sock.string()});
    EXPECT_TRUE(read_until(spy, "terminal of its own")) << spy.out;
    EXPECT_EQ(wait_exit(spy.pid), 1);
    close(spy.fd);
    kill(door.pid, SIGTERM);
    wait_exit(door.pid);
    close(door.fd);
    fs::remove_all(dir);
}

// What is at the path already: a socket a dead door left is taken over,
// anything else stops the door before it starts, with the reason.
TEST(BinSpy, WhatIsAtThePathAlready) {
    fs::path dir = make_board("path");
    auto run_with = [&](const fs::path& spy_path, std::string* err_text) {
        Proc d = start_door_headless(
            dir, {"DOORPC_SPY=" + spy_path.string(), "DOORPC_COM1=none", "DOORPC_TIME_SCALE=50"});
        if (d.pid < 0) return -1;
        int status = wait_exit(d.pid, 20);
        drain(d, 100);
        close(d.fd);
        *err_text = d.out;
        return status;
    };
    std::string said;
    std::ofstream(dir / "plain.file") << "not a socket";
    EXPECT_EQ(run_with(dir / "plain.file", &said), 1);
    EXPECT_NE(
        said.find("DOORPC_SPY: '" + (dir / "plain.file").string() + "' exists and is not a socket"),
        std::string::npos)
        << said;
    EXPECT_TRUE(fs::exists(dir / "plain.file"));

    // A socket left behind: bound, never listened on, never removed.
    fs::path stale = dir / "stale.spy";
    int s = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, stale.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(s);
    // The local caller's session ends at once: no carrier on COM1.
    EXPECT_NE(run_with(stale, &said), -1);
    EXPECT_EQ(said.find("DOORPC_SPY"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(stale)) << "taken over, then removed at the end";
    fs::remove_all(dir);
}

}  // namespace
