// The built program in a real terminal, as the sysop runs it: a pty, the
// console chosen by default, keys typed as the terminal sends them, and the
// terminal's settings as they were once the door has gone.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Door {
    pid_t pid = -1;
    int master = -1;
    std::string out;    // everything the door wrote to the terminal
};

fs::path make_folder() {
    fs::path dir = fs::temp_directory_path() / ("zark-tty-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fixture::Config cfg;
    std::ofstream(dir / "ZARK.CFG", std::ios::binary) << fixture::config_record(cfg);
    std::ofstream(dir / "DOOR.SYS", std::ios::binary) << fixture::door_sys({});
    return dir;
}

// Starts the door on a new pty whose settings are the ordinary cooked ones.
Door start(const fs::path& dir, const std::string& comspec = "") {
    Door d;
    termios cooked{};
    cfmakeraw(&cooked);
    cooked.c_iflag |= ICRNL;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    winsize ws{25, 80, 0, 0};
    d.pid = forkpty(&d.master, nullptr, &cooked, &ws);
    if (d.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        setenv("DOORPC_TIME_SCALE", "20", 1);   // the closing pause in 75 ms
        unsetenv("DOORPC_CONSOLE");
        if (comspec.empty()) unsetenv("COMSPEC");
        else setenv("COMSPEC", comspec.c_str(), 1);
        execl(ZARKDOOR_PATH, ZARKDOOR_PATH, "ZARK.CFG", static_cast<char*>(nullptr));
        _exit(127);
    }
    return d;
}

// Reads until the text has been written (true) or a few seconds pass.
bool read_until(Door& d, const std::string& text) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (d.out.find(text) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        pollfd p{d.master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(d.master, buf, sizeof buf);
        if (n <= 0) return false;
        d.out.append(buf, size_t(n));
    }
    return true;
}

void type(Door& d, const std::string& keys) {
    ASSERT_EQ(write(d.master, keys.data(), keys.size()), ssize_t(keys.size()));
}

// Waits for the door's end, reading what it still writes; the exit status,
// or -1 when it did not end in time (it is killed then).
int finish(Door& d) {
    read_until(d, "\x01never\x01");   // drains until the door closes its side
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (waitpid(d.pid, &status, WNOHANG) == d.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(20000);
    }
    kill(d.pid, SIGKILL);
    waitpid(d.pid, &status, 0);
    return -1;
}

bool cooked_again(int master) {
    termios t{};
    if (tcgetattr(master, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

TEST(BinTerminal, LocalSessionFromTitleToFarewellLeavesTheTerminalAsItWas) {
    fs::path dir = make_folder();
    Door d = start(dir);
    ASSERT_GT(d.pid, 0);
    ASSERT_TRUE(read_until(d, "any key")) << d.out;
    type(d, "x");
    ASSERT_TRUE(read_until(d, "Zark List Command? > ")) << d.out;
    type(d, "q");
    ASSERT_TRUE(read_until(d, "Quit to BBS? (Y/n) > ")) << d.out;
    type(d, "\r");
    ASSERT_TRUE(read_until(d, "returning to ")) << d.out;
    EXPECT_EQ(finish(d), 0);
    EXPECT_NE(d.out.find("\x1b[?1049l"), std::string::npos) << "the main screen is given back";
    EXPECT_TRUE(cooked_again(d.master));
    close(d.master);
    fs::remove_all(dir);
}

// A DOS break from either side of the sysop's terminal: the menu's key read
// ends, door_exit runs, status 1, and the terminal is given back.
TEST(BinTerminal, BreakEndsTheSessionThroughTheDoorsOwnExit) {
    struct Way {
        const char* name;
        void (*send)(Door&);
    };
    const Way ways[] = {
        {"SIGTERM", [](Door& d) { kill(d.pid, SIGTERM); }},
        {"Ctrl-C typed", [](Door& d) { type(d, "\x03"); }},
    };
    fs::path dir = make_folder();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Door d = start(dir);
        ASSERT_GT(d.pid, 0);
        ASSERT_TRUE(read_until(d, "any key")) << d.out;
        type(d, "x");
        ASSERT_TRUE(read_until(d, "Zark List Command? > ")) << d.out;
        way.send(d);
        EXPECT_EQ(finish(d), 1);
        EXPECT_NE(d.out.find("\x1b[?1049l"), std::string::npos);
        EXPECT_TRUE(cooked_again(d.master));
        close(d.master);
    }
    fs::remove_all(dir);
}

// F5 with COMSPEC set: the shell gets the sysop's terminal (the door's
// screen put aside) and the door takes it back afterwards.
TEST(BinTerminal, F5RunsComspecOnTheSysopsTerminal) {
    fs::path dir = make_folder();
    fs::path script = dir / "shell.sh";
    std::ofstream(script) << "#!/bin/sh\necho in the shell\necho ran > SHELLRAN.TXT\n";
    fs::permissions(script, fs::perms::owner_all);
    Door d = start(dir, script.string());
    ASSERT_GT(d.pid, 0);
    ASSERT_TRUE(read_until(d, "any key")) << d.out;
    type(d, "x");
    ASSERT_TRUE(read_until(d, "Zark List Command? > ")) << d.out;
    size_t before = d.out.size();
    type(d, "\x1b[15~");
    ASSERT_TRUE(read_until(d, "Thanks for waiting.")) << d.out;
    std::string during = d.out.substr(before);
    size_t left = during.find("\x1b[?1049l"), shell = during.find("in the shell"),
           back = during.find("\x1b[?1049h");
    ASSERT_NE(shell, std::string::npos) << during;
    EXPECT_LT(left, shell);
    EXPECT_NE(back, std::string::npos);
    EXPECT_GT(back, shell);
    EXPECT_TRUE(fs::exists(dir / "SHELLRAN.TXT"));
    type(d, "q");
    ASSERT_TRUE(read_until(d, "Quit to BBS? (Y/n) > ")) << d.out;
    type(d, "\r");
    EXPECT_EQ(finish(d), 0);
    close(d.master);
    fs::remove_all(dir);
}

}  // namespace
