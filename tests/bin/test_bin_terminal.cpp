// The built program in a real terminal, as the sysop runs it: a pty, the
// console chosen by default, keys typed as the terminal sends them, and the
// terminal's settings as they were once the door has gone.
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using built_door::board_folder;
using built_door::finish;
using built_door::Pty;
using built_door::Stderr;
using built_door::type;
using Door = built_door::Proc;

struct Start {
    std::string comspec;
    unsigned short rows = 25, cols = 80;
    std::vector<std::string> env;  // NAME=value
    bool stderr_apart = false;     // standard error to a pipe of its own
};

fs::path make_folder() {
    return board_folder("zark-tty", fixture::config_record(fixture::Config{}), "DOOR.SYS",
                        fixture::door_sys({}));
}

// Starts the door on a new pty whose settings are the ordinary cooked ones.
Door start(const fs::path& dir, const Start& how) {
    termios cooked = built_door::cooked_settings();
    Pty pty;
    pty.settings = &cooked;
    pty.rows = how.rows;
    pty.cols = how.cols;
    pty.err = how.stderr_apart ? Stderr::Pipe : Stderr::Terminal;
    std::vector<std::string> env{"TERM=xterm",
                                 "DOORPC_TIME_SCALE=20",  // the closing pause in 75 ms
                                 "DOORPC_CONSOLE",
                                 how.comspec.empty() ? "COMSPEC" : "COMSPEC=" + how.comspec};
    env.insert(env.end(), how.env.begin(), how.env.end());
    return built_door::start_door_on_pty(dir, env, pty);
}

Door start(const fs::path& dir, const std::string& comspec = "") {
    Start how;
    how.comspec = comspec;
    return start(dir, how);
}

// Reads until the text has been written (true) or a few seconds pass.
bool shows(Door& d, const std::string& text) { return built_door::read_until(d, text, 5); }

// From the title (any key is the sysop's x) to the main menu.
void to_menu(Door& d) {
    ASSERT_TRUE(shows(d, "any key")) << d.out;
    type(d, "x");
    ASSERT_TRUE(shows(d, "Zark List Command? > ")) << d.out;
}

// From the main menu to the farewell.
void quit_from_menu(Door& d) {
    type(d, "q");
    ASSERT_TRUE(shows(d, "Quit to BBS? (Y/n) > ")) << d.out;
    type(d, "\r");
}

// From the title to the farewell, in a door that has started.
void quit_from_title(Door& d) {
    to_menu(d);
    quit_from_menu(d);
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
    ASSERT_NO_FATAL_FAILURE(quit_from_title(d));
    ASSERT_TRUE(shows(d, "returning to ")) << d.out;
    EXPECT_EQ(finish(d), 0);
    EXPECT_NE(d.out.find("\x1b[?1049l"), std::string::npos) << "the main screen is given back";
    EXPECT_TRUE(cooked_again(d.fd));
    close(d.fd);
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
        ASSERT_NO_FATAL_FAILURE(to_menu(d));
        way.send(d);
        EXPECT_EQ(finish(d), 1);
        EXPECT_NE(d.out.find("\x1b[?1049l"), std::string::npos);
        EXPECT_TRUE(cooked_again(d.fd));
        close(d.fd);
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
    ASSERT_NO_FATAL_FAILURE(to_menu(d));
    size_t before = d.out.size();
    type(d, "\x1b[15~");
    ASSERT_TRUE(shows(d, "Thanks for waiting.")) << d.out;
    std::string during = d.out.substr(before);
    size_t left = during.find("\x1b[?1049l"), shell = during.find("in the shell"),
           back = during.find("\x1b[?1049h");
    ASSERT_NE(shell, std::string::npos) << during;
    EXPECT_LT(left, shell);
    EXPECT_NE(back, std::string::npos);
    EXPECT_GT(back, shell);
    EXPECT_TRUE(fs::exists(dir / "SHELLRAN.TXT"));
    ASSERT_NO_FATAL_FAILURE(quit_from_menu(d));
    EXPECT_EQ(finish(d), 0);
    close(d.fd);
    fs::remove_all(dir);
}

bool read_fd_until(int fd, std::string& got, const std::string& text) {
    return built_door::read_fd_until(fd, got, text, 5);
}

void resize(Door& d, unsigned short rows, unsigned short cols) {
    winsize ws{rows, cols, 0, 0};
    ASSERT_EQ(ioctl(d.fd, TIOCSWINSZ, &ws), 0);
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A paste far longer than the PC's 15-key buffer, in one write: the rest
// waits on the host side and reaches the door whole, so the Enter, the Q
// and the Enter behind 195 digits still end the session.
TEST(BinTerminal, LongPasteReachesTheDoorWhole) {
    fs::path dir = make_folder();
    Door d = start(dir);
    ASSERT_GT(d.pid, 0);
    ASSERT_NO_FATAL_FAILURE(to_menu(d));
    type(d, "3");
    ASSERT_TRUE(shows(d, "Enter Record Number > ")) << d.out;
    type(d, std::string(195, '0') + "\rq\r");  // the line takes 127, a bell for the rest
    EXPECT_TRUE(shows(d, "returning to")) << "keys behind the first 15 were lost";
    EXPECT_EQ(finish(d), 0);
    close(d.fd);
    fs::remove_all(dir);
}

// A terminal below 80 x 25: the door goes on, and the sysop is warned at the
// start and after each resize to a smaller size, not after one back to 80 x 25.
TEST(BinTerminal, SmallTerminalIsWarnedAboutAtStartAndAfterAResize) {
    fs::path dir = make_folder();
    Start how;
    how.rows = 24;
    how.stderr_apart = true;
    Door d = start(dir, how);
    ASSERT_GT(d.pid, 0);
    std::string err;
    ASSERT_TRUE(read_fd_until(d.err, err,
                              "the terminal is 80 columns by 24 rows, smaller than the door's "
                              "screen of 80 by 25"))
        << err;
    ASSERT_TRUE(shows(d, "any key")) << d.out;
    resize(d, 25, 70);
    EXPECT_TRUE(read_fd_until(d.err, err, "the terminal is 70 columns by 25 rows")) << err;
    resize(d, 25, 80);
    quit_from_title(d);
    EXPECT_EQ(finish(d), 0) << "the door went on";
    read_fd_until(d.err, err, "\x01never\x01");
    EXPECT_EQ(count(err, "warning:"), 2) << err;
    close(d.err);
    close(d.fd);
    fs::remove_all(dir);
}

// Standard error on the door's own terminal: a warning written there while
// the door's screen is up would be wiped by the redraw (and one written just
// before it scrolled away), so the words show over the door's screen for a
// while, and the warnings come when the main screen is given back.
TEST(BinTerminal, WarningsOnTheDoorsOwnTerminalStayReadable) {
    fs::path dir = make_folder();
    Start how;
    how.rows = 24;
    Door d = start(dir, how);
    ASSERT_GT(d.pid, 0);
    ASSERT_TRUE(shows(d, "any key")) << d.out;
    resize(d, 25, 70);
    quit_from_title(d);
    EXPECT_EQ(finish(d), 0);
    size_t door_screen = d.out.find("\x1b[?1049h"), main_screen = d.out.rfind("\x1b[?1049l");
    size_t start_note = d.out.find(
               "The terminal is 80x24, smaller than the door's 80x25: row 25 is not shown"),
           resize_note = d.out.find("Terminal 70x25, door 80x25: columns 71-80 are not shown");
    size_t start_warning = d.out.find("warning: the terminal is 80 columns by 24 rows"),
           resize_warning = d.out.find("warning: the terminal is 70 columns by 25 rows");
    ASSERT_NE(start_note, std::string::npos) << d.out;
    ASSERT_NE(resize_note, std::string::npos);
    ASSERT_NE(start_warning, std::string::npos);
    ASSERT_NE(resize_warning, std::string::npos);
    EXPECT_GT(start_note, door_screen);
    EXPECT_LT(resize_note, main_screen);
    EXPECT_GT(start_warning, main_screen);
    EXPECT_GT(resize_warning, main_screen);
    std::string log = built_door::file_bytes(dir / "zark.log");
    EXPECT_NE(log.find("warning: the terminal is 80 columns by 24 rows"), std::string::npos) << log;
    close(d.fd);
    fs::remove_all(dir);
}

// The title's line of C4h (a horizontal line in code page 437) as the
// terminal is sent it: the byte itself for a terminal that shows the code
// page, "─" for a UTF-8 one; the setting wins over the locale.
TEST(BinTerminal, TerminalCharsetFromTheSettingOrTheLocale) {
    struct Way {
        const char* name;
        std::vector<std::string> env;
        bool cp437;
    };
    const Way ways[] = {
        {"setting", {"LC_ALL=C.UTF-8", "DOORPC_CONSOLE_CHARSET=cp437"}, true},
        {"locale", {"LC_ALL=en_US.CP437"}, true},
        {"setting over the locale", {"LC_ALL=en_US.CP437", "DOORPC_CONSOLE_CHARSET=utf8"}, false},
        {"UTF-8 locale", {"LC_ALL=C.UTF-8"}, false},
    };
    fs::path dir = make_folder();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Start how;
        how.env = way.env;
        Door d = start(dir, how);
        ASSERT_GT(d.pid, 0);
        ASSERT_TRUE(shows(d, "any key")) << d.out;
        bool bytes = d.out.find(std::string(5, '\xC4')) != std::string::npos;
        bool utf8 = d.out.find("─────") != std::string::npos;
        EXPECT_EQ(bytes, way.cp437);
        EXPECT_EQ(utf8, !way.cp437);
        kill(d.pid, SIGTERM);
        EXPECT_NE(finish(d), -1) << "the door ended";
        close(d.fd);
    }
    fs::remove_all(dir);
}

// A start-up failure on the sysop's terminal ends its line there, and the
// explanation follows on a line of its own.
TEST(BinTerminal, StartupFailureEndsItsLineOnATerminal) {
    fs::path dir = make_folder();
    fs::remove(dir / "DOOR.SYS");
    Door d = start(dir);
    ASSERT_GT(d.pid, 0);
    EXPECT_EQ(finish(d), 1);
    EXPECT_NE(d.out.find("Error opening system file - DOOR.SYS\r\nzarkdoor: cannot open the drop "
                         "file 'DOOR.SYS'"),
              std::string::npos)
        << d.out;
    close(d.fd);
    fs::remove_all(dir);
}

}  // namespace
