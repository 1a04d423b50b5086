// The caller's line on the host clock, with the built door and real sockets
// and ptys: a paced line sleeps between its characters, the caller's XOFF
// holds it at once, a hang-up or a reset ends a view as soon as at a prompt,
// a long paste loses nothing, the standby message goes out while the shell
// runs, and an end with output held is bounded. Outputs are short and rates
// high where they can be, and DOORPC_TIME_SCALE shortens the door's own
// pauses where wall time is not what is looked at, so each stays quick.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/scenario/zark_entries.h"
#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

using namespace built_door;

constexpr int16_t CREDIT_AT_START = 5;
constexpr char F5[] = "\x1b[15~";
constexpr char F8[] = "\x1b[19~";
constexpr char XOFF = 0x13;
const char MORE[] = "(NS)nonstop? ";
const char MENU[] = "Zark List Command? > ";

// A board whose list holds 30 entries: a full view of them is some 30,000
// characters, half a minute at 9600 bps, so any view here is cut short. A
// full list of long entries (every comment line filled) instead gives an
// unpaced view more than every buffer between the door and a caller on a
// small socket holds.
fs::path make_board(const std::string& tag, bool full_list = false) {
    fs::path dir = remote_caller_board("zark-line-" + tag, CREDIT_AT_START);
    if (!full_list) {
        write_file(dir / "zark.dat", fixture::numbered_records(30));
        return dir;
    }
    std::string list;
    for (int i = 0; i < 100; ++i) {
        ZarkEntry z;
        std::string bytes = fixture::numbered_records(1);
        std::memcpy(&z, bytes.data(), sizeof z);
        for (auto& line : z.comments) fixture::put_field(line, std::string(70, char('A' + i % 26)));
        list += fixture::record_bytes(z);
    }
    write_file(dir / "zark.dat", list);
    return dir;
}

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// User and system CPU time the process has used so far, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> fields;
    for (std::string s; rest >> s;) fields.push_back(s);
    if (fields.size() < 13) return -1;
    // After the name: state is field 3, utime 14 and stime 15.
    return double(std::atol(fields[11].c_str()) + std::atol(fields[12].c_str())) /
           double(sysconf(_SC_CLK_TCK));
}

struct Line {
    std::string com1 = "tcp-listen:127.0.0.1:0";
    std::string bps;          // "": unpaced
    std::string scale = "1";  // DOORPC_TIME_SCALE
    std::string uart = "16550A";
    bool console = false;  // the door on a pty of its own, the sysop's terminal
    std::string comspec;
    bool fossil = false;  // the FOSSIL driver installed and the port argument naming it
    // COM1 on a socketpair of the smallest buffers (fd:6), whose caller's
    // end the test holds, and a full list of long entries.
    bool small_socket = false;
    bool full_list = false;  // the full list of long entries on any line
    int minutes_left = 60;   // the caller's, in PCBOARD.SYS (other than 60: and no credit)
    // COM1 on a serial device: a pty pair whose master the caller holds.
    bool serial_device = false;
};

// One call: the door, its caller's end of the line (a socket, or a pty's
// slave) and, when asked for, the sysop's terminal.
struct Call {
    fs::path dir;
    Proc door;  // with a console: the pty's master; else standard error
    int caller = -1;
    std::string seen;     // what the caller received
    std::string console;  // what the sysop's terminal received
    std::string err;
    bool console_open = false;
    int device = -1;  // serial_device: the door's end, held so the caller's reads wait for it

    Call(const std::string& tag, const Line& how)
        : dir(make_board(tag, how.small_socket || how.full_list)) {
        if (how.minutes_left != 60) {
            fixture::PcboardSys p;
            p.connect_speed = "2400 ";
            p.com_digit = '1';
            p.minutes_left = int16_t(how.minutes_left);
            write_file(dir / "PCBOARD.SYS", fixture::pcboard_sys(p));
        }
        std::string com1 = how.small_socket ? "fd:6" : how.com1;
        if (how.serial_device) {
            char name[128];
            if (openpty(&caller, &device, name, nullptr, nullptr) != 0) return;
            fcntl(caller, F_SETFD, FD_CLOEXEC);
            fcntl(device, F_SETFD, FD_CLOEXEC);
            termios raw{};
            tcgetattr(caller, &raw);
            cfmakeraw(&raw);
            tcsetattr(caller, TCSANOW, &raw);
            com1 = std::string("tty:") + name;
        }
        std::vector<std::string> env{
            "TERM=xterm",
            "DOORPC_TIME_SCALE=" + how.scale,
            "DOORPC_SCREEN_DUMP=" + (dir / "screen.txt").string(),
            "DOORPC_COM1=" + com1,
            "DOORPC_UART=" + how.uart,
            how.bps.empty() ? "DOORPC_COM1_BPS" : "DOORPC_COM1_BPS=" + how.bps,
            how.console ? "DOORPC_CONSOLE" : "DOORPC_CONSOLE=none",
            how.comspec.empty() ? "COMSPEC" : "COMSPEC=" + how.comspec,
            how.fossil ? "DOORPC_FOSSIL=1" : "DOORPC_FOSSIL"};
        std::vector<std::string> args{"ZARK.CFG"};
        if (how.fossil) args.push_back("PORT:F:1");
        int err_fd = -1;
        console_open = how.console;
        if (how.console) {
            termios cooked = cooked_settings();
            Pty pty;
            pty.settings = &cooked;
            pty.err = Stderr::Pipe;
            door = start_door_on_pty(dir, env, pty, args);
            err_fd = door.err;
        } else if (how.serial_device) {
            door = start_door_headless(dir, env, args);
            return;
        } else if (how.small_socket) {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
            int small = 1;  // the kernel's least
            setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            door = start_door_headless(dir, env, args, sv[0], 6);
            close(sv[0]);
            caller = sv[1];
            return;
        } else {
            door = start_door_headless(dir, env, args);
            err_fd = door.fd;
        }
        if (how.com1 == "pty") {
            std::string name = named(err_fd, "DOORPC_COM1: caller's terminal ");
            caller = open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios raw{};
            if (caller >= 0 && tcgetattr(caller, &raw) == 0) {
                cfmakeraw(&raw);
                tcsetattr(caller, TCSANOW, &raw);
            }
        } else {
            caller = connect_loopback(
                std::atoi(named(err_fd, "waiting for a caller on 127.0.0.1:").c_str()));
        }
    }
    ~Call() {
        if (caller >= 0) close(caller);
        if (device >= 0) close(device);
        if (alive(door.pid)) {
            kill(door.pid, SIGKILL);
            waitpid(door.pid, nullptr, 0);
        }
        if (door.err >= 0) close(door.err);
        close(door.fd);
        fs::remove_all(dir);
    }

    // The rest of the line after `prefix` on standard error.
    std::string named(int fd, const std::string& prefix) {
        if (!read_fd_until(fd, err, prefix, 10)) return "";
        size_t at = err.find(prefix) + prefix.size();
        if (err.find('\n', at) == std::string::npos && !read_fd_until(fd, err, "\n", 10)) return "";
        return err.substr(at, err.find('\n', at) - at);
    }

    // Reads both the caller's end and the sysop's terminal (so the door never
    // waits on a full terminal) for up to `ms`, or until `text` shows at the
    // caller; 0 ms: only what has already come. The caller's end closes when
    // the door hangs up, as a telnet client does. Returns the bytes the
    // caller got.
    size_t pump(int ms, const std::string& text = "") {
        size_t got = 0;
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (!text.empty() && seen.find(text) != std::string::npos) break;
            bool waiting = Clock::now() < deadline;
            pollfd q[2] = {{caller, POLLIN, 0}, {console_open ? door.fd : -1, POLLIN, 0}};
            if (poll(q, 2, waiting ? 10 : 0) <= 0) {
                if (waiting) continue;
                break;
            }
            char buf[8192];
            if (q[0].revents) {
                ssize_t n = read(caller, buf, sizeof buf);
                if (n > 0) {
                    seen.append(buf, size_t(n));
                    got += size_t(n);
                } else {
                    close(caller);
                    caller = -1;
                }
            }
            if (q[1].revents) {
                ssize_t n = read(door.fd, buf, sizeof buf);
                if (n > 0)
                    console.append(buf, size_t(n));
                else
                    console_open = false;  // the door has gone
            }
            if (!waiting) break;
        }
        return got;
    }
    bool read_until(const std::string& text, int seconds = 10) {
        pump(seconds * 1000, text);
        return seen.find(text) != std::string::npos;
    }
    // Writes all of it, reading meanwhile whenever the line takes no more, so
    // that neither side waits on the other with its buffers full.
    void send(const std::string& bytes) {
        fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
        size_t done = 0;
        auto deadline = Clock::now() + std::chrono::seconds(10);
        while (done < bytes.size() && caller >= 0 && Clock::now() < deadline) {
            ssize_t w = write(caller, bytes.data() + done, bytes.size() - done);
            if (w > 0)
                done += size_t(w);
            else if (errno == EAGAIN)
                pump(10);
            else
                return;
        }
    }
    void sysop_types(const std::string& keys) {
        ASSERT_EQ(write(door.fd, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    bool at_menu() {
        if (!read_until("any key")) return false;
        send(" ");
        return read_until(MENU);
    }
    // The full view, answered NS at its first More prompt: the rest comes
    // without stopping.
    bool in_nonstop_view() {
        if (!at_menu()) return false;
        send("1");
        if (!read_until(MORE)) return false;
        seen.clear();
        send("NS\r");
        return true;
    }
    // The exit status (-1: still running after `seconds`, then killed), and
    // in `took` the wall time it took.
    int end_within(double seconds, double* took) {
        Clock::time_point from = Clock::now();
        int status = 0;
        while (seconds_since(from) < seconds) {
            if (waitpid(door.pid, &status, WNOHANG) == door.pid) {
                *took = seconds_since(from);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pump(10);
        }
        *took = seconds_since(from);
        kill(door.pid, SIGKILL);
        waitpid(door.pid, nullptr, 0);
        return -1;
    }
    std::string screen() const { return file_bytes(dir / "screen.txt"); }
    int16_t credit_written_back() const {
        std::string pcb = file_bytes(dir / "PCBOARD.SYS");
        return pcb.size() >= 80 ? fixture::le16(pcb, 78) : int16_t(-1);
    }
};

// The guest's transmit waits park on the host: while a paced view goes out
// the door sleeps between characters instead of polling the UART.
TEST(BinLine, APacedViewCostsASmallShareOfACore) {
    Line how;
    how.bps = "9600";
    Call c("cpu", how);
    ASSERT_GE(c.caller, 0) << c.err;
    ASSERT_TRUE(c.read_until("any key")) << c.seen;
    // From the title's key on, all of it paced output: the menu, the first
    // entry, and a second of the view without stopping.
    Clock::time_point from = Clock::now();
    double cpu_from = cpu_seconds(c.door.pid);
    c.send(" ");
    ASSERT_TRUE(c.read_until(MENU)) << c.seen;
    c.send("1");
    ASSERT_TRUE(c.read_until(MORE)) << c.seen;
    c.send("NS\r");
    Clock::time_point view_from = Clock::now();
    size_t got = c.pump(1000);
    double view = seconds_since(view_from);
    double wall = seconds_since(from), cpu = cpu_seconds(c.door.pid) - cpu_from;
    // Output went on all along, at no more than the line's rate (960
    // characters a second, a few more for catching up after a late wake-up).
    EXPECT_GT(got, size_t(view * 960 / 2)) << "the view was going out";
    EXPECT_LT(got, size_t(view * 960) + 100) << "the line is paced";
    // A polling guest takes a whole core; the line's interrupts take about
    // a tenth of one in the sanitized build, less in the release build. The bound leaves room for a
    // busy machine.
    EXPECT_LT(cpu, 0.25 * wall) << cpu << " s of CPU in " << wall << " s";
}

// A slow line keeps its rate on the host, where four characters share a
// wake-up and the host wakes late besides: 1200 bps is 120 characters a
// second from the first byte on, not a quarter of it (a wake-up the batching
// made late was once taken for a stopped process, and the timeline
// restarted at every batch).
TEST(BinLine, ASlowLineKeepsItsRateOnTheHost) {
    Line how;
    how.bps = "1200";
    Call c("slow", how);
    ASSERT_GE(c.caller, 0) << c.err;
    // Two seconds of the title screen from its first byte.
    pollfd q{c.caller, POLLIN, 0};
    ASSERT_GT(poll(&q, 1, 10000), 0) << "nothing came";
    char buf[4096];
    ASSERT_GT(read(c.caller, buf, sizeof buf), 0);
    Clock::time_point first = Clock::now(), last = first;
    size_t after_first = 0;
    while (seconds_since(first) < 2.0 && poll(&q, 1, 500) > 0) {
        ssize_t n = read(c.caller, buf, sizeof buf);
        if (n <= 0) break;
        after_first += size_t(n);
        last = Clock::now();
    }
    double span = std::chrono::duration<double>(last - first).count();
    ASSERT_GT(span, 1.5) << after_first << " bytes";
    EXPECT_NEAR(double(after_first) / span / 120.0, 1.0, 0.02)
        << after_first << " characters in " << span << " s";
}

// The caller's XOFF is heard in the middle of a long paced view, and only
// what the chip already held goes out after it; any key lets output go on.
TEST(BinLine, TheCallersXoffHoldsAPacedViewAtOnce) {
    struct Chip {
        const char* uart;
        size_t holds;  // the transmit FIFO, or the 8250's holding register
    };
    const Chip chips[] = {{"16550A", 16}, {"8250", 1}};
    for (const Chip& chip : chips) {
        SCOPED_TRACE(chip.uart);
        Line how;
        how.bps = "19200";
        how.uart = chip.uart;
        Call c(std::string("xoff-") + chip.uart, how);
        ASSERT_GE(c.caller, 0) << c.err;
        ASSERT_TRUE(c.in_nonstop_view()) << c.seen;
        ASSERT_GT(c.pump(300), 100u) << "the view is going out";
        c.pump(0);
        c.send(std::string(1, XOFF));
        // After it at most: what the chip holds, the character in its shift
        // register, the character time the XOFF takes to arrive, and what
        // falls due on the line while the door and this test wake up on a
        // busy machine (some 10 ms, 19 characters). 100 ms is nearly two
        // hundred character times at 19200 bps.
        size_t after = c.pump(100);
        EXPECT_LE(after, chip.holds + 2 + 20) << "characters after the XOFF";
        EXPECT_EQ(c.pump(300), 0u) << "output is held";
        c.send("x");
        EXPECT_GT(c.pump(300), 50u) << "a key lets the view go on";
    }
}

// A hang-up in the middle of a long view, with output backed up in the
// driver's queue (a paced view, held there by the caller's XOFF or not; or
// an unpaced one to a caller who stopped reading, on a socket whose buffers
// take less than the view), ends the door as soon as the same hang-up does
// at the view's More prompt: the door's own carrier watch and hang-up
// sequence, the same farewell on the sysop's screen, the same write-back
// and exit status, found by the main menu's loop. At 2400 bps (time 20
// times faster) the rest of the view would take some six seconds; the
// prompt's end takes well under one.
TEST(BinLine, AHangUpDuringAViewEndsTheDoorAsSoonAsAtAPrompt) {
    struct Way {
        const char* name;
        bool held;
        void (*hang_up)(Call&);
        bool backed_up = false;  // unpaced, on the small socket, the caller not reading
    };
    auto sighup = [](Call& c) { kill(c.door.pid, SIGHUP); };
    auto caller_closes = [](Call& c) {
        close(c.caller);
        c.caller = -1;
    };
    const Way ways[] = {
        {"SIGHUP", false, sighup},
        {"the caller closes", false, caller_closes},
        {"SIGHUP with output held", true, sighup},
        {"the caller closes with unpaced output backed up", false, caller_closes, true},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        Line how;
        how.bps = way.backed_up ? "" : "2400";
        how.scale = "20";
        how.small_socket = way.backed_up;
        double took[2] = {0, 0};
        int status[2] = {0, 0};
        for (int in_view = 0; in_view < 2; ++in_view) {
            SCOPED_TRACE(in_view ? "mid-view" : "at the More prompt");
            Call c(std::string("hup") + char('0' + in_view), how);
            ASSERT_GE(c.caller, 0) << c.err;
            if (in_view && way.backed_up) {
                ASSERT_TRUE(c.in_nonstop_view()) << c.seen;
                // The view fills the socket the caller does not read, then
                // the door's own buffers; it is far longer than both.
                int unread = 0;
                for (int i = 0; i < 500 && unread < 2048; ++i) {
                    usleep(10000);
                    ioctl(c.caller, FIONREAD, &unread);
                }
                ASSERT_GE(unread, 2048) << "the view went out";
            } else if (in_view) {
                ASSERT_TRUE(c.in_nonstop_view()) << c.seen;
                ASSERT_TRUE(c.read_until("Record No.")) << "the second entry is going out";
            } else {
                ASSERT_TRUE(c.at_menu()) << c.seen;
                c.send("1");
                ASSERT_TRUE(c.read_until(MORE)) << c.seen;
            }
            if (way.held) {
                c.send(std::string(1, XOFF));
                c.pump(50);
            }
            way.hang_up(c);
            status[in_view] = c.end_within(10, &took[in_view]);
            EXPECT_NE(c.screen().find("CARRIER DROPPED! msg"), std::string::npos) << c.screen();
            EXPECT_EQ(c.credit_written_back(), CREDIT_AT_START);
        }
        EXPECT_EQ(status[1], status[0]) << "the same exit status";
        EXPECT_EQ(status[0], 0) << "the main menu's loop ended the session";
        EXPECT_LT(took[1], took[0] + 0.5)
            << "mid-view " << took[1] << " s, at the prompt " << took[0] << " s";
    }
}

// A BBS that wants its node back sends SIGTERM and soon SIGKILL: with a
// long paced view queued (at 9600 bps the transmit queue alone is over 4 s
// of output) the door still ends within a second, on the chip and on the
// FOSSIL driver alike.
TEST(BinLine, SigtermDuringAPacedViewEndsTheDoorWithinASecond) {
    for (bool fossil : {false, true}) {
        SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
        Line how;
        how.bps = "9600";
        how.fossil = fossil;
        Call c(std::string("term") + (fossil ? "f" : "u"), how);
        ASSERT_GE(c.caller, 0) << c.err;
        ASSERT_TRUE(c.in_nonstop_view()) << c.seen;
        c.pump(500);
        kill(c.door.pid, SIGTERM);
        double took = 0;
        EXPECT_EQ(c.end_within(10, &took), 0);
        EXPECT_LT(took, 1.0);
        EXPECT_EQ(c.credit_written_back(), CREDIT_AT_START);
    }
}

// A BBS that hangs up sends SIGHUP and, seconds later, SIGTERM, and wants
// its node back then: whatever came before the SIGTERM (a SIGHUP a second
// earlier, on a socket or a serial line, or output held by the caller's XOFF),
// at a prompt or in a paced view, the door ends within a second of it, the
// time written back. (A socket's hang-up alone ends the door sooner still;
// a serial line's waits for the modem's timing until the SIGTERM.)
TEST(BinLine, SigtermEndsTheDoorWithinASecondWhateverCameBefore) {
    enum Before {
        SIGHUP_FIRST,
        XOFF_HELD
    };
    struct Case {
        const char* name;
        bool serial;
        bool in_view;
        Before before;
        int status;
    } cases[] = {
        {"socket, SIGHUP at the menu", false, false, SIGHUP_FIRST, 1},
        {"socket, output held in the view", false, true, XOFF_HELD, 0},
        {"serial, SIGHUP at the menu", true, false, SIGHUP_FIRST, 1},
        {"serial, SIGHUP in the view", true, true, SIGHUP_FIRST, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The real clock, a fast line (the title takes a quarter second) and
        // a view that takes seconds at it.
        Line how;
        how.bps = "115200";
        how.full_list = true;
        how.serial_device = k.serial;
        Call c("sigterm", how);
        ASSERT_GE(c.caller, 0) << c.err;
        if (k.in_view) {
            ASSERT_TRUE(c.in_nonstop_view()) << c.seen;
            ASSERT_TRUE(c.read_until("Record No.")) << "the second entry is going out";
        } else {
            ASSERT_TRUE(c.at_menu()) << c.seen;
        }
        if (k.before == SIGHUP_FIRST) kill(c.door.pid, SIGHUP);
        if (k.before == XOFF_HELD) c.send(std::string(1, XOFF));
        c.pump(1000);
        Clock::time_point term = Clock::now();
        kill(c.door.pid, SIGTERM);  // a door already gone ignores it
        double took = 0;
        EXPECT_EQ(c.end_within(10, &took), k.status);
        EXPECT_LT(seconds_since(term), 1.5) << "ended " << took << " s after the SIGTERM";
        EXPECT_EQ(c.credit_written_back(), CREDIT_AT_START);
    }
}

// A paste far longer than every buffer on the way (the driver's receive
// queue of 128, the modem's, the connection's read) at "Enter Record
// Number > ", on an unpaced line. Whole can only be seen through what the
// door answers, and a line input keeps only its first 127 characters, so
// the paste is 2,000 letters each followed by a backspace: the door echoes
// every letter and erases it again, and the caller's echo is then exactly
// every letter of the paste, in order, each followed by "\b \b". A byte
// lost anywhere, a letter or a backspace, changes that echo. The letters are
// random, so no lost stretch can line up with a repeat.
TEST(BinLine, A4000CharacterPasteArrivesWholeAtAPrompt) {
    struct Kind {
        const char* com1;
    };
    const Kind kinds[] = {{"telnet-listen:127.0.0.1:0"}, {"pty"}};
    std::mt19937 rng(4000);
    std::string paste, echo;
    while (paste.size() < 4000) {
        char letter = char('a' + rng() % 26);
        paste += {letter, '\b'};
        echo += std::string(1, letter) + "\b \b";
    }
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.com1);
        Line how;
        how.com1 = kind.com1;
        how.scale = "20";
        Call c(std::string("paste-") + (kind.com1[0] == 'p' ? "pty" : "telnet"), how);
        ASSERT_GE(c.caller, 0) << c.err;
        ASSERT_TRUE(c.at_menu()) << c.seen;
        c.send("3");
        ASSERT_TRUE(c.read_until("Enter Record Number > ")) << c.seen;
        c.seen.clear();
        c.send(paste + "\r");
        ASSERT_TRUE(c.read_until(MENU)) << "the Enter behind the paste came";
        EXPECT_EQ(c.seen.substr(0, echo.size()), echo)
            << "the first difference at byte "
            << std::mismatch(echo.begin(), echo.end(), c.seen.begin()).first - echo.begin();
        c.seen.clear();
        c.send("q");
        ASSERT_TRUE(c.read_until("Quit to BBS? (Y/n) > ")) << c.seen;
        c.send("\r");
        double took = 0;
        EXPECT_EQ(c.end_within(10, &took), 0);
    }
}

// F5 on an unpaced line: the standby message is on its way to the caller
// before the sysop's program ends. The program waits for the test's word (a
// file), so "still running" is no matter of timing.
TEST(BinLine, TheStandbyMessageReachesTheCallerWhileTheShellRuns) {
    fs::path scripts = unique_folder("zark-line-shell");
    ASSERT_FALSE(scripts.empty());
    fs::path script = scripts / "shell.sh", go = scripts / "GO", running = scripts / "RUNNING";
    std::ofstream(script) << "#!/bin/sh\ntouch '" << running.string() << "'\n"
                          << "i=0\nwhile [ ! -e '" << go.string()
                          << "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n";
    fs::permissions(script, fs::perms::owner_all);
    Line how;
    how.console = true;
    how.scale = "20";
    how.comspec = script.string();
    Call c("shell", how);
    ASSERT_GE(c.caller, 0) << c.err;
    ASSERT_TRUE(c.at_menu()) << c.seen;
    c.sysop_types(F5);
    EXPECT_TRUE(c.read_until("Sysop has exited to DOS, please standby ...", 5)) << c.seen;
    for (int i = 0; i < 250 && !fs::exists(running); ++i) c.pump(20);
    EXPECT_TRUE(fs::exists(running)) << "the program started\n" << c.console;
    EXPECT_EQ(c.seen.find("Sysop has returned."), std::string::npos) << "and has not ended";
    std::ofstream(go).put('\n');
    EXPECT_TRUE(c.read_until("Sysop has returned. Thanks for waiting. ", 15)) << c.seen;
    fs::remove_all(scripts);
}

// The caller hangs up while the sysop's F5 program runs, with two minutes
// left to the caller: the shell's 4 s are the sysop's real time, though the
// door's clock hurries once nobody is on the line (4 s would count as more
// than three minutes), so after it the session ends as a lost carrier, not
// as time run out, and the minutes written back are the caller's.
TEST(BinLine, AHangUpDuringTheShellEndsAsALostCarrierAfterIt) {
    fs::path scripts = unique_folder("zark-line-shell-hup");
    ASSERT_FALSE(scripts.empty());
    fs::path script = scripts / "shell.sh";
    std::ofstream(script) << "#!/bin/sh\nsleep 4\n";
    fs::permissions(script, fs::perms::owner_all);
    Line how;
    how.console = true;
    how.comspec = script.string();
    how.minutes_left = 2;
    Call c("shell-hup", how);
    ASSERT_GE(c.caller, 0) << c.err;
    ASSERT_TRUE(c.at_menu()) << c.seen;
    c.sysop_types(F5);
    ASSERT_TRUE(c.read_until("Sysop has exited to DOS, please standby ...", 5)) << c.seen;
    close(c.caller);
    c.caller = -1;
    double took = 0;
    EXPECT_EQ(c.end_within(10, &took), 1);
    std::string log = file_bytes(c.dir / "zark.log");
    EXPECT_NE(log.find(" end: the carrier was lost, exit status 1\n"), std::string::npos) << log;
    EXPECT_NE(c.screen().find("CARRIER DROPPED! msg"), std::string::npos) << c.screen();
    std::string pcb = file_bytes(c.dir / "PCBOARD.SYS");
    ASSERT_GE(pcb.size(), 111u);
    EXPECT_GE(fixture::le16(pcb, 109), 1) << "the minutes left written back";
    fs::remove_all(scripts);
}

// SIGTERM while the sysop's F5 program runs: the door is still gone within
// a second, so the program goes first: SIGHUP (what a shell takes as its
// session's end), and a program deaf to that and SIGTERM is killed. The
// program writes its pid, so "gone" is looked at, not guessed.
TEST(BinLine, SigtermDuringTheShellEndsItAndTheDoorWithinASecond) {
    struct Program {
        const char* name;
        const char* body;  // after writing its pid
    } programs[] = {
        {"ends on SIGHUP", "exec sleep 30\n"},
        {"deaf to SIGHUP and SIGTERM", "trap '' HUP TERM\nexec sleep 30\n"},
    };
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        fs::path scripts = unique_folder("zark-line-shell-term");
        ASSERT_FALSE(scripts.empty());
        fs::path script = scripts / "shell.sh", pid_file = scripts / "PID";
        std::ofstream(script) << "#!/bin/sh\necho $$ > '" << pid_file.string() << ".new'\nmv '"
                              << pid_file.string() << ".new' '" << pid_file.string() << "'\n"
                              << p.body;
        fs::permissions(script, fs::perms::owner_all);
        Line how;
        how.console = true;
        how.comspec = script.string();
        Call c("shell-term", how);
        ASSERT_GE(c.caller, 0) << c.err;
        ASSERT_TRUE(c.at_menu()) << c.seen;
        c.sysop_types(F5);
        ASSERT_TRUE(c.read_until("Sysop has exited to DOS, please standby ...", 5)) << c.seen;
        for (int i = 0; i < 250 && !fs::exists(pid_file); ++i) c.pump(20);
        pid_t program = pid_t(std::atol(file_bytes(pid_file).c_str()));
        ASSERT_GT(program, 0) << "the program started";
        kill(c.door.pid, SIGTERM);
        double took = 0;
        EXPECT_EQ(c.end_within(10, &took), 1) << "ended right after the menu's key read";
        EXPECT_LT(took, 1.0) << "the program held the door";
        EXPECT_TRUE(kill(program, 0) != 0 && errno == ESRCH) << "the program is gone";
        std::string log = file_bytes(c.dir / "zark.log");
        EXPECT_NE(log.find(" end: SIGTERM, exit status 1\n"), std::string::npos) << log;
        EXPECT_EQ(c.credit_written_back(), CREDIT_AT_START);
        if (kill(program, 0) == 0) kill(program, SIGKILL);
        fs::remove_all(scripts);
    }
}

// The caller holds output with XOFF in a paced view and the sysop ends the
// door (F8): the drain of the held output gives up after 10 s of the door's
// time, and the end goes on in order. The line runs five times faster, so
// 10 s take 2 s here; unbounded, the held queue took minutes.
TEST(BinLine, AnEndWithOutputHeldByXoffIsBounded) {
    Line how;
    how.bps = "9600";
    how.scale = "5";
    how.console = true;
    Call c("xoff-end", how);
    ASSERT_GE(c.caller, 0) << c.err;
    ASSERT_TRUE(c.in_nonstop_view()) << c.seen;
    ASSERT_GT(c.pump(200), 100u) << "the view is going out";
    c.send(std::string(1, XOFF));
    c.pump(200);
    c.sysop_types(F8);
    double took = 0;
    int status = c.end_within(15, &took);
    EXPECT_EQ(status, 0);
    // The drain's 10 s of the door's time, and room for the end's own work
    // on a loaded machine: the fault this bound is for took minutes, and
    // one that waited the 10 s unscaled still fails it. (The 10 s itself
    // is held exactly on the virtual clock, by the serial tests.)
    EXPECT_LT(took, 10.0 / 5 + 4.0) << "the door ended " << took << " s after F8";
    EXPECT_EQ(c.caller, -1) << "the call was hung up";
    EXPECT_EQ(c.credit_written_back(), CREDIT_AT_START);
}

// The caller's connection resets in the middle of a paced view: the view
// stops, and the session ends through the lost carrier, from the main
// menu's loop (status 0), not at the next key read after the whole view
// went to nobody (status 1).
TEST(BinLine, ACallerResetMidViewEndsThroughCarrierLost) {
    Line how;
    how.bps = "2400";
    how.scale = "20";
    Call c("reset", how);
    ASSERT_GE(c.caller, 0) << c.err;
    ASSERT_TRUE(c.in_nonstop_view()) << c.seen;
    ASSERT_TRUE(c.read_until("Record No.")) << "the second entry is going out";
    linger reset{1, 0};
    setsockopt(c.caller, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(c.caller);
    c.caller = -1;
    double took = 0;
    EXPECT_EQ(c.end_within(10, &took), 0);
    // The rest of the view takes some six seconds at this rate.
    EXPECT_LT(took, 2.0);
    EXPECT_NE(c.screen().find("CARRIER DROPPED! msg"), std::string::npos) << c.screen();
    EXPECT_EQ(c.credit_written_back(), CREDIT_AT_START);
}

}  // namespace
