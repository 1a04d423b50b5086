// The built door waiting for its caller on the host clock, where timer
// ticks share the host's wake-ups (about one a second): whatever a person
// notices must still come at once, or on the tick that is due, not at the
// end of a batch. A plain TCP caller on COM1 decides every byte.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One timer tick of the PC, and the 100 ms any of these may be late by.
constexpr double TICK_MS = 65536.0 * 1000.0 / 1193182.0;
constexpr double LATE_MS = 100.0;
constexpr double HANGUP_MS = 3000.0;  // the modem's hang-up after a carrier loss

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::string file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// How the caller's line reaches COM1.
enum class Wire {
    Tcp,    // a TCP caller the door answers
    Serial  // a serial device (a pty pair: the caller holds its master)
};

// The door on a board of its own with the sysop's console on a pty (its
// standard error there too), COM1 listening for one TCP caller, and that
// caller connected; or COM1 on a serial device whose far end the caller holds.
struct Node {
    fs::path dir;
    pid_t pid = -1;
    int console = -1;
    int sock = -1;
    int slave = -1;           // Serial: held open, so the caller's reads wait for the door
    std::string shown, seen;  // on the sysop's terminal, and by the caller

    Node(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& env,
         Wire wire = Wire::Tcp) {
        dir = fs::temp_directory_path() / ("zark-idle-" + tag + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fixture::Config cfg;
        cfg.drop_path = "PCBOARD.SYS";
        std::ofstream(dir / "ZARK.CFG", std::ios::binary) << fixture::config_record(cfg);
        fixture::PcboardSys p;
        p.connect_speed = "2400 ";
        p.com_digit = '1';
        std::ofstream(dir / "PCBOARD.SYS", std::ios::binary) << fixture::pcboard_sys(p);
        std::string com1 = "tcp-listen:127.0.0.1:0";
        if (wire == Wire::Serial) {
            char device[128];
            if (openpty(&sock, &slave, device, nullptr, nullptr) != 0) return;
            fcntl(slave, F_SETFD, FD_CLOEXEC);
            fcntl(sock, F_SETFD, FD_CLOEXEC);
            com1 = std::string("tty:") + device;
        }
        winsize ws{25, 80, 0, 0};
        pid = forkpty(&console, nullptr, nullptr, &ws);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(126);
            setenv("TERM", "xterm", 1);
            setenv("DOORPC_COM1", com1.c_str(), 1);
            setenv("DOORPC_SCREEN_DUMP", (dir / "screen.txt").c_str(), 1);
            for (const char* name :
                 {"DOORPC_CONSOLE", "DOORPC_TIME_SCALE", "DOORPC_IDLE_TICKS", "COMSPEC"})
                unsetenv(name);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            execl(ZARKDOOR_PATH, ZARKDOOR_PATH, "ZARK.CFG", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (wire == Wire::Serial) return;
        const std::string waiting = "waiting for a caller on 127.0.0.1:";
        if (!read_until(console, shown, waiting) || !read_until(console, shown, "\r\n")) return;
        int port = std::atoi(shown.c_str() + shown.find(waiting) + waiting.size());
        sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        if (connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(sock);
            sock = -1;
        }
    }

    ~Node() {
        if (sock >= 0) close(sock);
        if (slave >= 0) close(slave);
        if (console >= 0) close(console);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }

    // Reads fd into `out` until `text` shows (true) or `seconds` pass.
    static bool read_until(int fd, std::string& out, const std::string& text, double seconds = 10) {
        auto t0 = Clock::now();
        while (out.find(text) == std::string::npos) {
            if (ms_since(t0) > seconds * 1000) return false;
            pollfd q{fd, POLLIN, 0};
            if (poll(&q, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) return out.find(text) != std::string::npos;
            out.append(buf, size_t(n));
        }
        return true;
    }
    bool caller_sees(const std::string& text, double seconds = 10) {
        return read_until(sock, seen, text, seconds);
    }
    bool sysop_sees(const std::string& text, double seconds = 10) {
        return read_until(console, shown, text, seconds);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(sock, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    bool at_menu() {
        if (sock < 0 || !caller_sees("any key")) return false;
        send(" ");
        return caller_sees("Zark List Command? > ");
    }
    // The exit status, or -1 when the door did not end within `seconds`.
    int wait_exit(double seconds) {
        auto t0 = Clock::now();
        int status = 0;
        while (ms_since(t0) < seconds * 1000) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(1000);
        }
        return -1;
    }
};

// The caller hangs up a serial line while the door waits at the menu: the
// door ends through the carrier watch, whose tenth check without carrier
// comes 81 to 90 ticks later (the checks run every 9 ticks), and must not
// wait for the end of a batch of ticks after that check. The farewell shows
// once the modem is hung up (DTR down for 2 s, then up for 1 s), which
// takes pauses of their own length. (A socket that closed waits for none
// of it: the hang-up tests time that.)
TEST(BinIdle, CallerHangingUpWhileTheDoorWaitsEndsOnTheTenthCheck) {
    Node n("hup", {}, Wire::Serial);
    ASSERT_TRUE(n.at_menu()) << n.shown << n.seen;
    usleep(1500 * 1000);  // well inside the door's wait
    n.shown.clear();
    auto t0 = Clock::now();
    close(n.sock);
    n.sock = -1;
    ASSERT_TRUE(n.sysop_sees("CARRIER DROPPED", 15)) << n.shown;
    double ended = ms_since(t0) - HANGUP_MS;
    EXPECT_GE(ended, 81 * TICK_MS - LATE_MS);
    EXPECT_LE(ended, 90 * TICK_MS + LATE_MS)
        << "the carrier path ended " << ended - 90 * TICK_MS << " ms after the latest tenth check";
    EXPECT_EQ(n.wait_exit(15), 1);
    EXPECT_NE(file_bytes(n.dir / "screen.txt").find("CARRIER DROPPED! msg"), std::string::npos);
}

// A key the caller types while the door waits comes back at once, wherever
// the wait is in its batch of ticks.
TEST(BinIdle, KeyTypedWhileTheDoorWaitsIsEchoedAtOnce) {
    Node n("echo", {});
    ASSERT_TRUE(n.at_menu()) << n.shown << n.seen;
    n.seen.clear();
    n.send("q");
    ASSERT_TRUE(n.caller_sees("Quit to BBS? (Y/n) > "));
    for (int pause_ms : {1300, 450, 800}) {
        usleep(useconds_t(pause_ms) * 1000);
        n.seen.clear();
        auto t0 = Clock::now();
        n.send("x");
        ASSERT_TRUE(n.caller_sees("x", 5));
        EXPECT_LT(ms_since(t0), LATE_MS) << "after a wait of " << pause_ms << " ms";
        n.send("\b");
    }
}

// The door's wait at the menu lasts until its next status refresh, a
// minute away: the sysop's key and SIGTERM still end it at once.
TEST(BinIdle, SysopKeyAndSignalDuringTheLongWaitActAtOnce) {
    Node n("sysop", {});
    ASSERT_TRUE(n.at_menu()) << n.shown << n.seen;
    usleep(1300 * 1000);  // well inside the door's wait
    n.seen.clear();
    auto t0 = Clock::now();
    ASSERT_EQ(write(n.console, "q", 1), 1);
    ASSERT_TRUE(n.caller_sees("Quit to BBS? (Y/n) > ", 5));
    EXPECT_LT(ms_since(t0), LATE_MS) << "the sysop's key";

    usleep(1300 * 1000);
    t0 = Clock::now();
    kill(n.pid, SIGTERM);
    // The question's line input ends with the session, and its empty
    // answer is the default: the door leaves as by a quit.
    EXPECT_EQ(n.wait_exit(5), 0);
    EXPECT_LT(ms_since(t0), LATE_MS) << "SIGTERM";
}

// The inactivity bells come a handler minute (1121 ticks) apart, each on
// its tick. The door's time runs 20 times faster here, and 17 ticks may
// share a wake-up, a batch that does not divide the minute: a bell left
// for the end of its batch would shift the spacing by 5 ticks or more.
TEST(BinIdle, InactivityBellsComeOnTheirTicks) {
    constexpr double SCALE = 20;
    Node n("bell", {{"DOORPC_TIME_SCALE", "20"}, {"DOORPC_IDLE_TICKS", "17"}});
    ASSERT_TRUE(n.at_menu()) << n.shown << n.seen;
    std::vector<double> bells;
    auto t0 = Clock::now();
    n.seen.clear();
    while (bells.size() < 2 && ms_since(t0) < 20000) {
        pollfd q{n.sock, POLLIN, 0};
        if (poll(&q, 1, 50) <= 0) continue;
        char buf[256];
        ssize_t got = read(n.sock, buf, sizeof buf);
        if (got <= 0) break;
        double at = ms_since(t0);
        for (ssize_t i = 0; i < got; ++i)
            if (buf[i] == '\x07') bells.push_back(at);
    }
    ASSERT_EQ(bells.size(), 2u) << n.seen;
    double spacing = (bells[1] - bells[0]) * SCALE;  // in the door's time
    // Four ticks of door time (11 ms of real time at this scale) leave room
    // for a busy machine's scheduling and still tell a bell that waited for
    // the end of its batch.
    EXPECT_NEAR(spacing, 1121 * TICK_MS, 4 * TICK_MS);
}

}  // namespace
