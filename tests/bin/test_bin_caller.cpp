// The built door with a real caller on COM1, run as a BBS would run it: the
// Debian telnet client on a loopback telnet line, a pty, the door on stdio
// inside a pty, a serial device (a socat pair); then callers that misbehave.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/scenario/zark_entries.h"
#include "tests/support/built_door.h"
#include "tests/support/fixtures.h"

namespace {

using namespace built_door;

constexpr int16_t CREDIT_AT_START = 5;

// A board folder: the configuration, a PCBOARD.SYS for a remote caller on
// COM1 and a list of 30 entries.
fs::path make_board(const std::string& tag) {
    fs::path dir = remote_caller_board("zark-caller-" + tag, CREDIT_AT_START);
    std::ofstream list(dir / "zark.dat", std::ios::binary);
    for (int i = 0; i < 30; ++i) {
        fixture::Entry e;
        e.last = "ZARK" + std::to_string(i);
        list << fixture::zark_record(e);
    }
    return dir;
}

long rss_kb(pid_t pid, const char* field = "VmHWM:") {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

std::vector<std::string> door_env(const fs::path& dir, const std::string& com1, bool console_none) {
    return {"TERM=xterm",
            "DOORPC_TIME_SCALE=20",
            "DOORPC_SCREEN_DUMP=" + (dir / "screen.txt").string(),
            "DOORPC_COM1=" + com1,
            console_none ? "DOORPC_CONSOLE=none" : "DOORPC_CONSOLE",
            "COMSPEC"};
}

// The door headless, its standard error on a pipe (where it names its port).
Proc start_door(const fs::path& dir, const std::string& com1, const std::string& bps = "",
                const std::string& charset = "") {
    std::vector<std::string> env = door_env(dir, com1, true);
    if (!bps.empty()) env.push_back("DOORPC_COM1_BPS=" + bps);
    if (!charset.empty()) env.push_back("DOORPC_COM1_CHARSET=" + charset);
    return start_door_headless(dir, env);
}

void expect_written_back(const fs::path& dir) {
    std::string pcb = file_bytes(dir / "PCBOARD.SYS");
    ASSERT_GE(pcb.size(), 80u);
    EXPECT_EQ(fixture::le16(pcb, 78), CREDIT_AT_START) << "the caller's credit written back";
}

TEST(BinCaller, TelnetClientWalksTitleMenuAndQuit) {
    fs::path dir = make_board("telnet");
    Proc door = start_door(dir, "telnet-listen:127.0.0.1:0");
    int port = listening_port(door);
    ASSERT_GT(port, 0) << door.out;
    Proc client = start_on_pty({"telnet", "127.0.0.1", std::to_string(port)});
    walk_title_menu_quit(client);
    EXPECT_EQ(wait_exit(door.pid), 0);
    EXPECT_TRUE(read_until(client, "Connection closed by foreign host")) << client.out;
    EXPECT_EQ(wait_exit(client.pid, 5), 0);
    expect_written_back(dir);
    EXPECT_TRUE(fs::exists(dir / "BLT")) << "the bulletins were written";
    fs::remove_all(dir);
}

TEST(BinCaller, TelnetClientKilledMidOutputEndsWithTheCarrierLostFarewellLocally) {
    fs::path dir = make_board("kill");
    std::string list = file_bytes(dir / "zark.dat");
    // A paced line, so that the menu is still going out when the caller dies.
    Proc door = start_door(dir, "telnet-listen:127.0.0.1:0", "2400");
    int port = listening_port(door);
    ASSERT_GT(port, 0) << door.out;
    Proc client = start_on_pty({"telnet", "127.0.0.1", std::to_string(port)});
    ASSERT_TRUE(read_until(client, "any key")) << client.out;
    type(client, " ");
    ASSERT_TRUE(read_until(client, "T h e")) << client.out;
    kill(client.pid, SIGKILL);
    waitpid(client.pid, nullptr, 0);
    EXPECT_EQ(client.out.find("Zark List Command?"), std::string::npos) << "killed mid-output";
    EXPECT_EQ(wait_exit(door.pid), 1) << "ended right after the menu's key read";
    std::string screen = file_bytes(dir / "screen.txt");
    EXPECT_NE(screen.find("CARRIER DROPPED! msg"), std::string::npos) << screen;
    EXPECT_EQ(client.out.find("CARRIER"), std::string::npos);
    expect_written_back(dir);
    EXPECT_EQ(file_bytes(dir / "zark.dat"), list);
    fs::remove_all(dir);
}

TEST(BinCaller, PtyCallerWalksTitleMenuAndQuit) {
    fs::path dir = make_board("pty");
    Proc door = start_door(dir, "pty");
    std::string name = line_after(door, "DOORPC_COM1: caller's terminal ");
    ASSERT_FALSE(name.empty()) << door.out;
    Proc caller;
    caller.fd = open(name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(caller.fd, 0) << name;
    walk_title_menu_quit(caller);
    EXPECT_EQ(wait_exit(door.pid), 0);
    expect_written_back(dir);
    close(caller.fd);
    fs::remove_all(dir);
}

// A native door under a BBS: the caller's terminal is the door's standard
// input and output, and there is no local console on it.
TEST(BinCaller, StdioInsideAPtyWalksTitleMenuAndQuit) {
    fs::path dir = make_board("stdio");
    Pty quiet;
    quiet.err = Stderr::Null;
    Proc door = start_door_on_pty(dir, door_env(dir, "stdio", false), quiet);
    walk_title_menu_quit(door);
    EXPECT_EQ(wait_exit(door.pid), 0);
    EXPECT_EQ(door.out.find("\x1b[?1049h"), std::string::npos)
        << "no sysop's console on the caller's terminal";
    expect_written_back(dir);
    close(door.fd);
    fs::remove_all(dir);
}

// A telnet client that was not agreed binary with (a BBS that leaves it so
// and passes every byte to the door's standard input) ends each line with
// CR NUL: each is one Enter, and the key after it is the next field's.
TEST(BinCaller, StdioCallersCrNulIsOneEnterInTheAddForm) {
    fixture::Config cfg;
    cfg.editor1 = "JANE CALLER";
    fs::path dir = board_folder("zark-caller-crnul", fixture::config_record(cfg), "DOOR.SYS",
                                fixture::door_sys({"COM1:", "38400", "JANE CALLER", 60, "GR"}));
    write_file(dir / "zark.dat", "");
    Pty quiet;
    quiet.err = Stderr::Null;
    Proc door = start_door_on_pty(dir, door_env(dir, "stdio", false), quiet);
    const std::string ENTER = std::string("\r") + '\0';
    ASSERT_NO_FATAL_FAILURE(to_main_menu(door, Typing::KeyByKey));
    type(door, "4", Typing::KeyByKey);
    ASSERT_TRUE(read_past(door, "Enter Password: ")) << door.out;
    type(door, "SECRET" + ENTER, Typing::KeyByKey);
    ASSERT_TRUE(read_past(door, "Add/Edit Command? >")) << door.out;
    type(door, "1", Typing::KeyByKey);
    ASSERT_TRUE(read_past(door, "Add A New Zark User")) << door.out;
    std::string form = "AB" + ENTER + "CD" + ENTER + "EF" + ENTER;
    for (int i = 0; i < 8; ++i) form += ENTER;
    type(door, form, Typing::KeyByKey);
    ASSERT_TRUE(read_past(door, "Save Record? (Y/n) >")) << door.out;
    type(door, ENTER, Typing::KeyByKey);
    ASSERT_TRUE(read_past(door, "Add/Edit Command? >")) << door.out;
    type(door, "q", Typing::KeyByKey);
    ASSERT_TRUE(read_past(door, "Zark List Command? > ")) << door.out;
    type(door, "q", Typing::KeyByKey);
    ASSERT_TRUE(read_past(door, "Quit to BBS? (Y/n) > ")) << door.out;
    type(door, ENTER, Typing::KeyByKey);
    EXPECT_EQ(finish(door), 0);
    std::string list = file_bytes(dir / "zark.dat");
    ASSERT_EQ(list.size(), size_t(ZARK_ENTRY_SIZE));
    EXPECT_STREQ(list.c_str(), "AB") << "first name";
    EXPECT_STREQ(list.c_str() + 12, "CD") << "last name";
    EXPECT_STREQ(list.c_str() + 24, "EF") << "alias";
    close(door.fd);
    fs::remove_all(dir);
}

TEST(BinCaller, StdioCallerHangingUpEndsTheDoorThroughCarrierLost) {
    fs::path dir = make_board("stdio-hup");
    Proc door = start_door_on_pty(dir, door_env(dir, "stdio", false));
    ASSERT_NO_FATAL_FAILURE(to_main_menu(door));
    close(door.fd);  // the terminal hangs up: SIGHUP and the end of input
    EXPECT_EQ(wait_exit(door.pid), 1);
    EXPECT_NE(file_bytes(dir / "screen.txt").find("CARRIER DROPPED! msg"), std::string::npos);
    expect_written_back(dir);
    fs::remove_all(dir);
}

TEST(BinCaller, SerialDeviceOnASocatPairWalksTitleMenuAndQuit) {
    fs::path dir = make_board("tty");
    std::string door_end = (dir / "ttyDOOR").string(), caller_end = (dir / "ttyCALLER").string();
    Proc socat = start_on_pty(
        {"socat", "pty,raw,echo=0,link=" + door_end, "pty,raw,echo=0,link=" + caller_end});
    for (int i = 0; i < 250 && !(fs::exists(door_end) && fs::exists(caller_end)); ++i)
        usleep(20000);
    ASSERT_TRUE(fs::exists(door_end) && fs::exists(caller_end));
    Proc caller;
    caller.fd = open(caller_end.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(caller.fd, 0);
    Proc door = start_door(dir, "tty:" + door_end);
    walk_title_menu_quit(caller);
    EXPECT_EQ(wait_exit(door.pid), 0);
    expect_written_back(dir);
    close(caller.fd);
    kill(socat.pid, SIGTERM);
    wait_exit(socat.pid, 5);
    fs::remove_all(dir);
}

// A raw caller on a telnet line (a plain socket, so the test decides every
// byte), at the main menu.
struct RawCaller {
    fs::path dir;
    Proc door;
    int sock = -1;
    std::string list;

    explicit RawCaller(const std::string& tag, const std::string& charset = "")
        : dir(make_board(tag)) {
        list = file_bytes(dir / "zark.dat");
        door = start_door(dir, "telnet-listen:127.0.0.1:0", "", charset);
        sock = connect_loopback(listening_port(door));
    }
    ~RawCaller() {
        if (sock >= 0) close(sock);
        if (alive(door.pid)) {
            kill(door.pid, SIGKILL);
            waitpid(door.pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }
    bool read_until(const std::string& text, int seconds = 10) {
        return read_fd_until(sock, seen, text, seconds);
    }
    void send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t w = write(sock, bytes.data() + done, bytes.size() - done);
            if (w <= 0) return;
            done += size_t(w);
        }
    }
    bool at_menu() {
        if (!read_until("any key")) return false;
        send(" ");
        return read_until("Zark List Command? > ");
    }
    // Quits through the menu: the door was alive and answering all along.
    int quit() {
        seen.clear();
        send("q");
        if (!read_until("Quit to BBS? (Y/n) > ")) return -2;
        send("\r");
        return wait_exit(door.pid);
    }
    std::string seen;
};

// How one caller's terminal takes the door's characters.
struct CharsetWay {
    const char* name;
    const char* charset;
    std::string answer;  // to the cursor position request; empty: none
    bool utf8;
    const char* logged;  // null: nothing about the terminal
};

void PrintTo(const CharsetWay& way, std::ostream* os) { *os << way.name; }

class BinCallerCharset : public ::testing::TestWithParam<CharsetWay> {};

// The title's rule of 37 C4h as each caller's terminal gets it, and a typed
// "é" (C3 A9 from a UTF-8 terminal) echoed as the door's 82h: a UTF-8 caller
// gets it back as C3 A9, where two stray CP437 keys would have come back as
// "├⌐". An asked terminal's answer goes to the log. Each way is a test of
// its own, so that they run side by side.
TEST_P(BinCallerCharset, TheTitlesRuleAndATypedAccentInTheCallersCharset) {
    const CharsetWay& way = GetParam();
    RawCaller c(std::string("charset-") + way.name, way.charset);
    ASSERT_GE(c.sock, 0) << c.door.out;
    if (std::string(way.charset) == "auto") {
        ASSERT_TRUE(c.read_until("\x1b[6n")) << "the terminal is asked: " << c.seen;
        c.send(way.answer);
    }
    ASSERT_TRUE(c.read_until("any key")) << c.seen;
    std::string rule;
    for (int i = 0; i < 37; ++i) rule += way.utf8 ? "\xE2\x94\x80" : "\xC4";
    EXPECT_NE(c.seen.find(rule), std::string::npos) << c.seen;
    c.send(" ");
    ASSERT_TRUE(c.read_until("Zark List Command? > "));
    c.send("q");
    ASSERT_TRUE(c.read_until("Quit to BBS? (Y/n) > "));
    c.seen.clear();
    c.send(way.utf8 ? "\xC3\xA9" : "\x82");
    EXPECT_TRUE(c.read_until(way.utf8 ? "\xC3\xA9" : "\x82", 5)) << c.seen;
    c.send("\b\r");  // no answer: yes
    EXPECT_EQ(wait_exit(c.door.pid), 0);
    std::string log = file_bytes(c.dir / "zark.log");
    if (way.logged)
        EXPECT_NE(log.find(way.logged), std::string::npos) << log;
    else
        EXPECT_EQ(log.find("caller's terminal"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BinCallerCharset,
    ::testing::Values(CharsetWay{"Utf8", "utf8", "", true, nullptr},
                      CharsetWay{"AutoUtf8Terminal", "auto", "\x1b[5;2R", true,
                                 "the caller's terminal moved 1 column"},
                      CharsetWay{"AutoCp437Terminal", "auto", "\x1b[5;4R", false,
                                 "the caller's terminal moved 3 columns"},
                      CharsetWay{"AutoSilentTerminal", "auto", "", false,
                                 "did not answer the cursor position request"}),
    [](const ::testing::TestParamInfo<CharsetWay>& info) { return info.param.name; });

TEST(BinCaller, AMegabyteOfRandomBytesAtTheMenuLeavesTheDoorRunningAndTheListWhole) {
    RawCaller c("flood");
    ASSERT_GE(c.sock, 0) << c.door.out;
    ASSERT_TRUE(c.at_menu()) << c.seen;
    long base = rss_kb(c.door.pid);
    // Every byte but the quit key, so that only the door's robustness ends
    // the session; IAC among them starts telnet commands of every kind.
    std::mt19937 rng(1991);
    std::string flood;
    while (flood.size() < (1u << 20)) {
        char b = char(rng());
        if (b != 'q' && b != 'Q') flood += b;
    }
    // The caller reads what the door answers, so that only the flood is odd.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buf[8192];
        while (!stop) {
            pollfd p{c.sock, POLLIN, 0};
            if (poll(&p, 1, 50) > 0 && read(c.sock, buf, sizeof buf) <= 0) break;
        }
    });
    c.send(flood);
    // The door works through what it can take; the rest waits in the sockets.
    for (int i = 0; i < 40 && alive(c.door.pid); ++i) usleep(50000);
    EXPECT_TRUE(alive(c.door.pid)) << "status " << wait_exit(c.door.pid, 1)
                                   << ", stderr: " << read_rest(c.door) << "\nscreen:\n"
                                   << file_bytes(c.dir / "screen.txt");
    long peak = rss_kb(c.door.pid);
    EXPECT_LT(peak - base, 16 * 1024)
        << "peak resident memory grew from " << base << " kB to " << peak << " kB";
    stop = true;
    reader.join();
    kill(c.door.pid, SIGTERM);
    EXPECT_NE(wait_exit(c.door.pid), -1) << "the door ended on SIGTERM";
    EXPECT_EQ(file_bytes(c.dir / "zark.dat"), c.list);
}

TEST(BinCaller, EndlessSubnegotiationsAreBoundedAndTheMenuStillAnswers) {
    RawCaller c("sb");
    ASSERT_GE(c.sock, 0) << c.door.out;
    ASSERT_TRUE(c.at_menu()) << c.seen;
    long base = rss_kb(c.door.pid);
    c.send(std::string("\xFF\xFA\x18", 3));
    std::string chunk(65536, 'z');
    for (int i = 0; i < 64; ++i) c.send(chunk);  // 4 MB of one subnegotiation
    usleep(200000);
    EXPECT_TRUE(alive(c.door.pid));
    EXPECT_LT(rss_kb(c.door.pid) - base, 16 * 1024);
    c.send(std::string("\xFF\xF0", 2));
    EXPECT_EQ(c.quit(), 0) << c.seen;
    EXPECT_EQ(file_bytes(c.dir / "zark.dat"), c.list);
}

TEST(BinCaller, ACallerThatNeverReadsHoldsOutputWithoutGrowth) {
    RawCaller c("noread");
    ASSERT_GE(c.sock, 0) << c.door.out;
    ASSERT_TRUE(c.at_menu()) << c.seen;
    int small = 4096;
    setsockopt(c.sock, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    long base = rss_kb(c.door.pid);
    // Full views of thirty entries, again and again, none of it read.
    for (int i = 0; i < 40; ++i) c.send("1" + std::string(40, ' '));
    usleep(1500000);
    EXPECT_TRUE(alive(c.door.pid));
    EXPECT_LT(rss_kb(c.door.pid) - base, 4 * 1024);
    kill(c.door.pid, SIGTERM);
    EXPECT_NE(wait_exit(c.door.pid, 30), -1) << "a held line does not keep the door from ending";
    EXPECT_EQ(file_bytes(c.dir / "zark.dat"), c.list);
}

TEST(BinCaller, AConnectionResetMidLineEndsThroughCarrierLost) {
    RawCaller c("reset");
    ASSERT_GE(c.sock, 0) << c.door.out;
    ASSERT_TRUE(c.at_menu()) << c.seen;
    c.send("q");
    ASSERT_TRUE(c.read_until("Quit to BBS? (Y/n) > "));
    c.send("Ye");  // half an answer, then the line resets
    linger reset{1, 0};
    setsockopt(c.sock, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(c.sock);
    c.sock = -1;
    // The line input ends with what came; an answer that starts with Y
    // quits, through the closing screen, with status 0.
    EXPECT_EQ(wait_exit(c.door.pid), 0);
    std::string screen = file_bytes(c.dir / "screen.txt");
    EXPECT_NE(screen.find("CARRIER DROPPED! msg"), std::string::npos) << screen;
    EXPECT_EQ(file_bytes(c.dir / "zark.dat"), c.list);
    expect_written_back(c.dir);
}

}  // namespace
