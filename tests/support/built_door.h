// The built programs run as child processes, the way a BBS or a sysop runs
// them: a board folder, the door on a pty or headless with its standard
// error on a pipe, other programs on a terminal of their own, reading what
// they write until a text shows, typing, waiting for the end, and loopback
// sockets for a caller's line. Only the tests that link the built programs
// include this (ZARKDOOR_PATH names the door they were built with).
#pragma once
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace built_door {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Proc {
    pid_t pid = -1;
    int fd = -1;      // a pty's master, a pipe, or a caller's socket
    std::string out;  // everything read from fd so far
    int err = -1;     // standard error on a pipe of its own, when asked for
};

// ---- files

inline std::string file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// An empty folder in the temporary directory, named for the test and this
// process, so that tests run side by side never share one.
inline fs::path fresh_folder(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A new folder of a unique name under /tmp ("" when none could be made).
inline std::string unique_folder(const std::string& stem) {
    std::string templ = "/tmp/" + stem + "_XXXXXX";
    return mkdtemp(templ.data()) ? templ : std::string();
}

// A board folder: ZARK.CFG as given and the drop file beside it.
inline fs::path board_folder(const std::string& name, const std::string& zark_cfg,
                             const std::string& drop_name, const std::string& drop_bytes) {
    fs::path dir = fresh_folder(name);
    write_file(dir / "ZARK.CFG", zark_cfg);
    write_file(dir / drop_name, drop_bytes);
    return dir;
}

// A board folder whose PCBOARD.SYS has a remote caller on COM1 at 2400 bps.
inline fs::path remote_caller_board(const std::string& name, int16_t credit = 0) {
    fixture::Config cfg;
    cfg.drop_path = "PCBOARD.SYS";
    fixture::PcboardSys p;
    p.connect_speed = "2400 ";
    p.com_digit = '1';
    p.credit = credit;
    return board_folder(name, fixture::config_record(cfg), "PCBOARD.SYS", fixture::pcboard_sys(p));
}

// ---- reading and typing

// Reads fd into out until `text` shows (true), the stream ends or `seconds`
// pass (false).
inline bool read_fd_until(int fd, std::string& out, const std::string& text, int seconds) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (out.find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 50) <= 0) continue;
        char buf[8192];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        out.append(buf, size_t(n));
    }
    return true;
}

inline bool read_until(Proc& p, const std::string& text, int seconds = 10) {
    return read_fd_until(p.fd, p.out, text, seconds);
}

// As read_until, and what came up to the text and the text itself are
// dropped, so that the next call waits for what comes after.
inline bool read_past(Proc& p, const std::string& text, int seconds = 10) {
    if (!read_until(p, text, seconds)) return false;
    p.out.erase(0, p.out.find(text) + text.size());
    return true;
}

// Everything until the stream ends or `seconds` pass.
inline const std::string& read_rest(Proc& p, int seconds = 1) {
    read_until(p, "\x01never\x01", seconds);
    return p.out;
}

// Whatever arrives within `ms`.
inline void drain(Proc& p, int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        pollfd q{p.fd, POLLIN, 0};
        if (poll(&q, 1, 20) <= 0) continue;
        char buf[8192];
        ssize_t n = read(p.fd, buf, sizeof buf);
        if (n <= 0) return;
        p.out.append(buf, size_t(n));
    }
}

// The rest of the line after `prefix` once it has come ("" when it did not).
inline std::string line_after(Proc& p, const std::string& prefix) {
    if (!read_until(p, prefix) || !read_until(p, "\n")) return "";
    size_t at = p.out.find(prefix) + prefix.size();
    return p.out.substr(at, p.out.find('\n', at) - at);
}

// Key by key is how a person types: the PC's keyboard buffer holds 15 keys.
enum class Typing {
    AtOnce,
    KeyByKey
};

inline void type(Proc& p, const std::string& keys, Typing how = Typing::AtOnce) {
    if (how == Typing::AtOnce) {
        ASSERT_EQ(write(p.fd, keys.data(), keys.size()), ssize_t(keys.size()));
        return;
    }
    for (char c : keys) {
        ASSERT_EQ(write(p.fd, &c, 1), 1);
        usleep(15000);
    }
}

// From the title screen (`key` for "any key") to the main menu's prompt.
inline void to_main_menu(Proc& p, Typing how = Typing::AtOnce, const std::string& key = " ") {
    ASSERT_TRUE(read_until(p, "any key")) << p.out;
    type(p, key, how);
    ASSERT_TRUE(read_until(p, "Zark List Command? > ")) << p.out;
}

// The walk every kind of line gets: title, main menu, quit.
inline void walk_title_menu_quit(Proc& p, Typing how = Typing::AtOnce) {
    to_main_menu(p, how);
    type(p, "q", how);
    ASSERT_TRUE(read_until(p, "Quit to BBS? (Y/n) > ")) << p.out;
    type(p, "\r", how);
    ASSERT_TRUE(read_until(p, "returning to ")) << p.out;
}

// A caller who adds an entry (first name NEW, the rest empty) through the
// maintenance password SECRET on a list the door will not write over, then
// quits: the save's ERROR, the main menu, and the bulletin failure that
// `bulletin_failure` names before the closing screen.
inline void add_refused_then_quit(Proc& p, const std::string& bulletin_failure) {
    const Typing keys = Typing::KeyByKey;
    ASSERT_TRUE(read_past(p, "any key", 5)) << p.out;
    type(p, "x", keys);
    ASSERT_TRUE(read_past(p, "Zark List Command? >", 5)) << p.out;
    type(p, "4", keys);
    ASSERT_TRUE(read_past(p, "Enter Password: ", 5)) << p.out;
    type(p, "SECRET\r", keys);
    ASSERT_TRUE(read_past(p, "Add/Edit Command? >", 5)) << p.out;
    type(p, "1", keys);
    ASSERT_TRUE(read_past(p, "Add A New Zark User", 5)) << p.out;
    type(p, "NEW\r" + std::string(10, '\r'), keys);
    ASSERT_TRUE(read_past(p, "Save Record? (Y/n) >", 5)) << p.out;
    type(p, "\r", keys);
    EXPECT_TRUE(read_past(p, "ERROR: Can't Open File ZARK.DAT", 5)) << p.out;
    ASSERT_TRUE(read_past(p, "Zark List Command? >", 10)) << p.out;
    type(p, "q", keys);
    ASSERT_TRUE(read_past(p, "Quit to BBS? (Y/n) >", 5)) << p.out;
    type(p, "\r", keys);
    EXPECT_TRUE(read_past(p, bulletin_failure, 10)) << p.out;
    EXPECT_TRUE(read_past(p, "Thank You", 10)) << p.out;
}

// ---- the sysop's tools

struct ToolRun {
    int status;
    std::string out, err;
};

// zarklist in `dir` with the arguments as the shell would split them, after
// `before` (a command that changes the user, or nothing) and with the
// settings `env`, without the sysop's log setting; its output goes beside
// the folder, which it must not touch.
inline ToolRun run_zarklist(const fs::path& dir, const std::string& args,
                            const std::string& before = "", const std::string& env = "") {
    const std::string out = dir.string() + ".out", err = dir.string() + ".err";
    std::string cmd = "cd '" + dir.string() + "' && " + before + " env -u DOORPC_LOG " + env +
                      " '" + ZARKLIST_PATH + "' " + args + " >'" + out + "' 2>'" + err +
                      "' </dev/null";
    int st = std::system(cmd.c_str());
    ToolRun r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, file_bytes(out), file_bytes(err)};
    fs::remove(out);
    fs::remove(err);
    return r;
}

// ---- processes

// The exit status, or -1 when it did not end within `seconds` (then killed).
inline int wait_exit(pid_t pid, int seconds = 15) {
    int status = 0;
    for (int i = 0; i < seconds * 50; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Reads what a door on a pty still writes (so it never blocks on a full
// terminal) until it closes its side, then its exit status as wait_exit.
inline int finish(Proc& p, int drain_seconds = 5, int exit_seconds = 1) {
    read_rest(p, drain_seconds);
    return wait_exit(p.pid, exit_seconds);
}

// Still running; an ended child stays unreaped for wait_exit.
inline bool alive(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// In a child: each "NAME=value" set, each bare "NAME" unset, in order.
inline void apply_env(const std::vector<std::string>& settings) {
    for (const std::string& s : settings) {
        size_t eq = s.find('=');
        if (eq == std::string::npos)
            unsetenv(s.c_str());
        else
            setenv(s.substr(0, eq).c_str(), s.substr(eq + 1).c_str(), 1);
    }
}

[[noreturn]] inline void exec_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

inline std::vector<std::string> door_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZARKDOOR_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The door's folder and settings, in the child.
inline void enter_door_folder(const fs::path& dir, const std::vector<std::string>& env) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    apply_env(env);
}

// The ordinary cooked settings of a terminal a person types on.
inline termios cooked_settings() {
    termios t{};
    cfmakeraw(&t);
    t.c_iflag |= ICRNL;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    return t;
}

enum class Stderr {
    Terminal,
    Null,
    Pipe
};

struct Pty {
    const termios* settings = nullptr;  // the pty's default ones when null
    unsigned short rows = 25, cols = 80;
    Stderr err = Stderr::Terminal;  // Pipe: read from Proc::err
};

// The door on a new pty: its terminal is standard input and output.
inline Proc start_door_on_pty(const fs::path& dir, const std::vector<std::string>& env,
                              const Pty& how = {},
                              const std::vector<std::string>& args = {"ZARK.CFG"}) {
    Proc d;
    int err[2] = {-1, -1};
    if (how.err == Stderr::Pipe && pipe(err) != 0) return d;
    winsize ws{how.rows, how.cols, 0, 0};
    d.pid = forkpty(&d.fd, nullptr, how.settings, &ws);
    if (d.pid == 0) {
        if (how.err == Stderr::Pipe) {
            dup2(err[1], 2);
            close(err[0]);
            close(err[1]);
        } else if (how.err == Stderr::Null) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
        }
        enter_door_folder(dir, env);
        exec_program(door_argv(args));
    }
    if (how.err == Stderr::Pipe) {
        close(err[1]);
        d.err = err[0];
    }
    return d;
}

// The door headless, standard input and output on /dev/null and standard
// error on a pipe (Proc::fd); the descriptor `keep` (if any) inherited under
// the number `as`, as a BBS passes a socket.
inline Proc start_door_headless(const fs::path& dir, const std::vector<std::string>& env,
                                const std::vector<std::string>& args = {"ZARK.CFG"}, int keep = -1,
                                int as = -1) {
    int err[2];
    if (pipe(err) != 0) return {};
    Proc d;
    d.pid = fork();
    if (d.pid == 0) {
        enter_door_folder(dir, env);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        if (keep >= 0 && keep != as) {
            dup2(keep, as);
            close(keep);
        }
        exec_program(door_argv(args));
    }
    close(err[1]);
    d.fd = err[0];
    return d;
}

// A program on a terminal of its own, as a person at a keyboard runs it.
inline Proc start_on_pty(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {"TERM=xterm"},
                         const termios* settings = nullptr) {
    Proc p;
    winsize ws{25, 80, 0, 0};
    p.pid = forkpty(&p.fd, nullptr, settings, &ws);
    if (p.pid == 0) {
        apply_env(env);
        exec_program(argv);
    }
    return p;
}

// ---- loopback sockets

// A listening socket on 127.0.0.1 at a port of the system's choosing.
inline int listen_loopback(uint16_t* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return s;
}

inline int accept_within(int listener, int seconds) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) <= 0) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// A connected socket to 127.0.0.1:port, or -1.
inline int connect_loopback(int port) {
    if (port <= 0) return -1;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    close(s);
    return -1;
}

// The port a door on a listening line names on standard error (-1 when it
// did not say).
inline int listening_port(Proc& door) {
    std::string port = line_after(door, "waiting for a caller on 127.0.0.1:");
    return port.empty() ? -1 : std::atoi(port.c_str());
}

}  // namespace built_door
