// Each kind of caller connection behind COM1, on the host clock, with the
// UART's registers as the device and a socketpair, a TCP socket or a pty as
// the caller: bytes both ways, the call's end seen from either side, held
// output, a flood, telnet's rules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "door/platform/com_links.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/ports.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/modem.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dev/uart_regs.h"
#include "door/platform/host/caller_charset.h"
#include "door/platform/host/event_log.h"
#include "door/platform/host/host.h"
#include "door/platform/machine.h"
#include "tests/support/chip_fixture.h"

namespace {

constexpr uint16_t BASE = 0x3F8;
constexpr char IAC = char(0xFF);

uint8_t in(int reg) { return pc::inb(uint16_t(BASE + reg)); }
void out(int reg, uint8_t v) { pc::outb(uint16_t(BASE + reg), v); }

// Lets the host clock run its descriptors for a while of real time.
void pump_ms(int ms) {
    pc::Nanos until = pc::now() + pc::Nanos(ms) * pc::NS_PER_MS;
    while (pc::now() < until) pc::clock().wait_until(until);
}

bool dcd() { return in(pc::MSR)&pc::MSR_DCD; }
bool cts() { return in(pc::MSR)&pc::MSR_CTS; }

// What the device has received so far, read out of the UART.
std::string device_reads() {
    std::string got;
    while (in(pc::LSR)&pc::LSR_DR) got += char(in(pc::RBR));
    return got;
}

// Reads the device and pumps until it has `want` bytes or two seconds passed.
std::string device_reads_until(size_t want) {
    std::string got;
    pc::Nanos until = pc::now() + 2 * pc::NS_PER_SEC;
    while (got.size() < want && pc::now() < until) {
        std::string more = device_reads();
        got += more;
        if (more.empty()) pc::idle();  // as a program that has read all it was given
    }
    return got;
}

void device_sends(const std::string& text) {
    for (char ch : text) {
        while (!(in(pc::LSR)&pc::LSR_THRE)) pc::wait_next_event();
        out(pc::THR, uint8_t(ch));
    }
}

// Everything the caller's side can read within about `ms` of quiet.
std::string caller_reads(int fd, int ms = 50) {
    std::string got;
    char buf[4096];
    for (;;) {
        pump_ms(2);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) break;
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, size_t(r));
    }
    return got;
}

void caller_writes(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = write(fd, s.data() + done, s.size() - done);
        if (w > 0)
            done += size_t(w);
        else
            pump_ms(2);
    }
}

// How COM1's line is set up beyond its connection.
struct LineSetup {
    pc::host::CallerCharset charset = pc::host::CallerCharset::Cp437;
    uint32_t rate_bps = 0;    // 0: unpaced
    double time_scale = 1.0;  // of the host clock
};

// COM1 on the host clock, its FIFOs on, DTR and RTS up; the connection that
// `setting` names behind it.
struct Com1 {
    explicit Com1(const std::string& setting, const LineSetup& how = LineSetup()) {
        chips::power_on_unmasked();
        pc::set_clock(pc::host::host_clock(how.time_scale));
        pc::host::install_signal_handlers();
        pc::Line& line = *pc::serial_line(1);
        pc::line_reset(line);
        line.rate_bps = how.rate_bps;
        line.batch_chars = pc::HOST_PACED_BATCH;
        pc::uart_init(*pc::serial_uart(1), pc::UartModel::Ns16550A, BASE, 4, &line);
        out(pc::FCR, 0xC1);
        out(pc::MCR, pc::MCR_DTR | pc::MCR_RTS | pc::MCR_OUT2);
        pc::MachineConfig cfg;
        cfg.com_charset[0] = how.charset;
        error = pc::host::parse_connection(setting.c_str(), &cfg.com[0]);
        if (error.empty()) error = pc::com_links_open(cfg);
        if (error.empty()) pc::com_links_attach();
    }
    ~Com1() { pc::com_links_close(); }
    std::string error;
};

struct Pair {
    int door = -1, caller = -1;
    Pair() {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0) {
            door = sv[0];
            caller = sv[1];
        }
    }
    ~Pair() {
        if (door >= 0) close(door);
        if (caller >= 0) close(caller);
    }
};

TEST(Connection, AnInheritedSocketCarriesBothWaysAndItsCloseDropsCarrier) {
    Pair pair;
    Com1 com("fd:" + std::to_string(pair.door));
    ASSERT_EQ(com.error, "");
    EXPECT_TRUE(dcd());
    EXPECT_TRUE(cts());
    caller_writes(pair.caller, "hello\r");
    EXPECT_EQ(device_reads_until(6), "hello\r");
    device_sends("WORLD\r\n");
    EXPECT_EQ(caller_reads(pair.caller), "WORLD\r\n");
    close(pair.caller);
    pair.caller = -1;
    pump_ms(20);
    EXPECT_FALSE(dcd());
    EXPECT_TRUE(fcntl(pair.door, F_GETFD) >= 0) << "an inherited descriptor stays the BBS's";
}

TEST(Connection, TheDoorDroppingDtrHangsTheCallerUp) {
    Pair pair;
    Com1 com("fd:" + std::to_string(pair.door));
    ASSERT_EQ(com.error, "");
    device_sends("last");
    out(pc::MCR, pc::MCR_OUT2);
    EXPECT_FALSE(dcd());
    EXPECT_EQ(caller_reads(pair.caller), "last") << "then the end of the stream";
    char b;
    EXPECT_EQ(read(pair.caller, &b, 1), 0);
}

TEST(Connection, WhatThePortSentJustBeforeTheCloseReachesTheCaller) {
    Pair pair;
    {
        Com1 com("fd:" + std::to_string(pair.door));
        ASSERT_EQ(com.error, "");
        device_sends("the last screen");
    }
    EXPECT_EQ(caller_reads(pair.caller), "the last screen");
}

TEST(Connection, ACallerThatStopsReadingHoldsOutputWithinBoundsAndLosesNothing) {
    Pair pair;
    int small = 4096;
    setsockopt(pair.door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Com1 com("fd:" + std::to_string(pair.door));
    ASSERT_EQ(com.error, "");
    std::string sent;
    // The device sends while CTS lets it, as the door's transmitter does.
    for (int i = 0; i < 200000 && cts(); ++i) {
        char ch = char('a' + i % 26);
        device_sends(std::string(1, ch));
        sent += ch;
        if (i % 512 == 0) pump_ms(1);
    }
    EXPECT_FALSE(cts()) << "output is held while the caller does not read";
    EXPECT_LT(sent.size(), 100000u) << "held output stays in bounded buffers";
    std::string got = caller_reads(pair.caller);
    EXPECT_TRUE(cts());
    EXPECT_EQ(got, sent);
}

TEST(Connection, AFloodReachesTheDeviceWholeAndInOrderAtTheDevicesPace) {
    Pair pair;
    Com1 com("fd:" + std::to_string(pair.door));
    ASSERT_EQ(com.error, "");
    std::string flood;
    for (int i = 0; i < 100000; ++i) flood += char(i * 7 % 251);
    std::thread writer([&] {
        size_t done = 0;
        while (done < flood.size()) {
            ssize_t w = write(pair.caller, flood.data() + done, flood.size() - done);
            if (w <= 0) break;
            done += size_t(w);
        }
    });
    std::string got = device_reads_until(flood.size());
    writer.join();
    EXPECT_EQ(got.size(), flood.size());
    EXPECT_TRUE(got == flood);
    EXPECT_EQ(pc::com_link_modem(1)->rx_dropped, 0u);
}

TEST(Connection, TelnetNegotiatesDoublesIacAndReadsEnterAsCr) {
    Pair pair;
    Com1 com("fd:" + std::to_string(pair.door) + "+telnet");
    ASSERT_EQ(com.error, "");
    const std::string WILL = "\xFF\xFB", DO = "\xFF\xFD";
    std::string hello = caller_reads(pair.caller);
    for (const std::string& want :
         {WILL + "\x01", WILL + "\x03", DO + "\x03", WILL + "\x00", DO + "\x00"})
        EXPECT_NE(hello.find(want), std::string::npos) << "offers and asks for the door's options";
    std::string typed = std::string("A\r") + '\0' + "B\r\nC" + IAC + IAC + "D\r";
    caller_writes(pair.caller, typed);
    pump_ms(10);
    caller_writes(pair.caller, std::string(1, '\n') + "E");  // CR LF split across reads
    EXPECT_EQ(device_reads_until(9),
              "A\rB\rC\xFF"
              "D\rE");
    device_sends("x\xFFy");
    EXPECT_EQ(caller_reads(pair.caller), "x\xFF\xFFy");
}

// COM1 on DOORPC_COM1=pty: the door names its caller's terminal on standard
// error and waits until a program opens it, as the caller here does as
// soon as the name shows.
struct PtyCall {
    static constexpr const char* PREFIX = "DOORPC_COM1: caller's terminal ";
    std::string said;
    int caller = -1;
    std::unique_ptr<Com1> com;
    PtyCall() {
        int err_pipe[2];
        if (pipe(err_pipe) != 0) return;
        int saved_err = dup(2);
        dup2(err_pipe[1], 2);
        close(err_pipe[1]);
        std::thread opener([&] {
            char ch;
            while (read(err_pipe[0], &ch, 1) == 1 && ch != '\n') said += ch;
            if (said.rfind(PREFIX, 0) == 0)
                caller = open(said.substr(std::strlen(PREFIX)).c_str(), O_RDWR | O_NOCTTY);
        });
        com = std::make_unique<Com1>("pty");
        dup2(saved_err, 2);
        close(saved_err);
        opener.join();
        close(err_pipe[0]);
    }
    ~PtyCall() {
        if (caller >= 0) close(caller);
    }
};

// A telnet client that was not agreed binary with ends each line with CR
// NUL, and a BBS that bridges its caller to the door passes that on as it
// came: on every kind of line the NUL after a CR is dropped (also when the
// CR ends one read and the NUL starts the next), so Enter is one CR and the
// next key is the next key, while a NUL anywhere else is kept as the first
// byte of an extended key. Only telnet reads CR LF as one Enter too.
TEST(Connection, ANulAfterACrIsTheLineEndsPaddingOnEveryLine) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);  // held: reads wait for the door
    ASSERT_GE(slave, 0);
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    Pair socket, telnet;
    const std::string NUL(1, '\0');
    const std::string F1 = NUL + ";";  // an extended key: NUL, then the scan code
    struct Kind {
        std::string setting;
        int caller;
        std::string hello;  // what the caller says first
        std::string lf;     // what reaches the device of a CR LF
    } kinds[] = {
        {"fd:" + std::to_string(socket.door), socket.caller, "", "\r\n"},
        // The client refuses binary both ways, as a BBS's own negotiation may.
        {"fd:" + std::to_string(telnet.door) + "+telnet", telnet.caller,
         std::string(1, IAC) + "\xFC" + NUL + IAC + "\xFE" + NUL, "\r"},
        {std::string("tty:") + ptsname(master), master, "", "\r\n"},
        {"pty", -1, "", "\r\n"},  // the door's own pseudo-terminal
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.setting);
        std::unique_ptr<PtyCall> pty;
        std::unique_ptr<Com1> com;
        int caller = k.caller;
        if (k.setting == "pty") {
            pty = std::make_unique<PtyCall>();
            ASSERT_EQ(pty->com->error, "");
            ASSERT_GE(pty->caller, 0) << pty->said;
            caller = pty->caller;
            termios raw_caller{};
            tcgetattr(caller, &raw_caller);
            cfmakeraw(&raw_caller);
            tcsetattr(caller, TCSANOW, &raw_caller);
        } else {
            com = std::make_unique<Com1>(k.setting);
            ASSERT_EQ(com->error, "");
        }
        caller_reads(caller);
        caller_writes(caller, k.hello + "A\r");
        EXPECT_EQ(device_reads_until(2), "A\r");
        caller_writes(caller, NUL + "B" + F1 + "C\r" + NUL + F1 + "D\r\n");
        std::string want = "B" + F1 + "C\r" + F1 + "D" + k.lf;
        EXPECT_EQ(device_reads_until(want.size()), want);
        pump_ms(20);
        EXPECT_EQ(device_reads(), "") << "nothing more";
    }
    close(slave);
    close(master);
}

TEST(Connection, TelnetSubnegotiationsOfAnyLengthAreSkipped) {
    Pair pair;
    Com1 com("fd:" + std::to_string(pair.door) + "+telnet");
    ASSERT_EQ(com.error, "");
    caller_reads(pair.caller);
    std::string sb = std::string(1, IAC) + "\xFA\x18";  // IAC SB TERMINAL-TYPE
    std::string endsb = std::string(1, IAC) + "\xF0";   // IAC SE
    std::string script = "1" + sb + std::string(100, 'q') + endsb + "2" + sb +
                         std::string(100000, 'z') + endsb + "3";
    std::thread writer([&] { caller_writes(pair.caller, script); });
    std::string got = device_reads_until(3);
    writer.join();
    got += device_reads_until(3 - got.size());
    EXPECT_TRUE(got == "123") << got.size() << " bytes, starting " << got.substr(0, 20);
}

// A free TCP port on the loopback for a listening kind.
uint16_t free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

int connect_loopback(uint16_t port, int tries = 200) {
    for (; tries > 0; --tries) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        close(fd);
        usleep(10000);
    }
    return -1;
}

TEST(Connection, TcpListenWaitsForOneCallerAndTcpPlacesACall) {
    uint16_t port = free_port();
    int caller = -1;
    std::thread dialer([&] { caller = connect_loopback(port); });
    testing::internal::CaptureStderr();
    Com1 answered("tcp-listen:127.0.0.1:" + std::to_string(port));
    std::string said = testing::internal::GetCapturedStderr();
    dialer.join();
    ASSERT_EQ(answered.error, "");
    ASSERT_GE(caller, 0);
    EXPECT_EQ(said,
              "DOORPC_COM1: waiting for a caller on 127.0.0.1:" + std::to_string(port) + "\n");
    caller_writes(caller, "k");
    EXPECT_EQ(device_reads_until(1), "k");
    device_sends("ok");
    EXPECT_EQ(caller_reads(caller), "ok");
    EXPECT_EQ(connect_loopback(port, 1), -1) << "one caller: nobody answers a second";
    close(caller);
    pump_ms(20);
    EXPECT_FALSE(dcd());
}

TEST(Connection, TcpPlacesACallToAListener) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    listen(lfd, 1);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    Com1 com("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)));
    ASSERT_EQ(com.error, "");
    int caller = accept(lfd, nullptr, nullptr);
    device_sends("hi");
    EXPECT_EQ(caller_reads(caller), "hi");
    close(caller);
    close(lfd);
}

TEST(Connection, OpeningFailuresSayWhat) {
    uint16_t port = free_port();
    struct Case {
        std::string setting, starts;
    } cases[] = {
        {"tcp:127.0.0.1:" + std::to_string(port), "DOORPC_COM1: cannot connect to 127.0.0.1:"},
        {"fd:987", "DOORPC_COM1: descriptor 987 is not open in this program"},
        {"tty:/nonexistent/ttyS9", "DOORPC_COM1: cannot open /nonexistent/ttyS9: "},
        {"tty:/dev/null", "DOORPC_COM1: /dev/null is not a serial device"},
    };
    for (const Case& c : cases) {
        Com1 com(c.setting);
        EXPECT_EQ(com.error.rfind(c.starts, 0), 0u) << c.setting << " -> " << com.error;
        EXPECT_FALSE(dcd());
    }
}

// The door names the terminal's caller side and waits, as a listening kind
// does, until a program opens it (so the name is not lost behind the door's
// screen); the caller here opens it as soon as the name shows.
TEST(Connection, APtyNamesItsCallersSideWaitsForItAndEndsWhenTheCallerCloses) {
    PtyCall pty;
    ASSERT_EQ(pty.com->error, "");
    ASSERT_EQ(pty.said.rfind(PtyCall::PREFIX, 0), 0u) << pty.said;
    ASSERT_GE(pty.caller, 0);
    device_sends("early\n");
    EXPECT_EQ(caller_reads(pty.caller), "early\n") << "raw: no CR added";
    caller_writes(pty.caller, "\x03q\r");
    EXPECT_EQ(device_reads_until(3), "\x03q\r") << "raw: Ctrl-C and CR arrive as typed";
    close(pty.caller);
    pty.caller = -1;
    pump_ms(20);
    EXPECT_FALSE(dcd());
}

TEST(Connection, ASerialDeviceWithoutModemLinesIsUpWhileItIsThere) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    grantpt(master);
    unlockpt(master);
    Com1 com(std::string("tty:") + ptsname(master));
    ASSERT_EQ(com.error, "");
    EXPECT_TRUE(dcd());
    device_sends("ATH1\r");
    EXPECT_EQ(caller_reads(master), "ATH1\r") << "a device's own modem reads the commands";
    caller_writes(master, "z");
    EXPECT_EQ(device_reads_until(1), "z");
    close(master);
    pump_ms(20);
    EXPECT_FALSE(dcd());
}

// The charset is the connection's: telnet's layer wraps the UTF-8 (C2 A0
// for FFh needs no IAC doubled), and the caller's UTF-8 comes back as the
// code page's bytes however the reads split it.
TEST(Connection, Utf8TelnetLineCarriesUnicodeBothWays) {
    Pair pair;
    LineSetup how;
    how.charset = pc::host::CallerCharset::Utf8;
    Com1 com("fd:" + std::to_string(pair.door) + "+telnet", how);
    ASSERT_EQ(com.error, "");
    caller_reads(pair.caller);  // the negotiation
    device_sends("\xC4\xC4 caf\x82\xFF");
    EXPECT_EQ(caller_reads(pair.caller), "\xE2\x94\x80\xE2\x94\x80 caf\xC3\xA9\xC2\xA0");
    caller_writes(pair.caller, "\xC3");
    pump_ms(10);
    caller_writes(pair.caller, "\xA9\xE2\x82\xAC\x80x\r");  // é split; €, a stray byte
    pump_ms(10);
    caller_writes(pair.caller, std::string("\0", 1) + IAC + IAC + "y");  // CR NUL; FFh: no UTF-8
    EXPECT_EQ(device_reads_until(4), "\x82x\ry");
}

std::string file_text(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// An auto line, the clock at 20 times real time.
LineSetup auto_line() {
    LineSetup how;
    how.charset = pc::host::CallerCharset::Auto;
    how.time_scale = 20;
    return how;
}

// `auto` asks an ANSI caller's terminal when the door first speaks to it,
// holds the door's output for the answer (or the time-out: the clock runs
// 20 times real time here), never hands the answer to the door as keys,
// blanks what the probe drew and logs what it found.
TEST(Connection, AutoAsksTheTerminalAndHoldsTheDoorsOutputForTheAnswer) {
    struct Terminal {
        const char* what;
        std::string answer;  // empty: it says nothing
        std::string rule;
        const char* logged;
    };
    const Terminal terminals[] = {
        {"UTF-8", "\x1b[1;2R", "\xE2\x94\x80", "moved 1 column for one UTF-8 character: UTF-8"},
        {"code page 437", "\x1b[1;4R", "\xC4",
         "moved 3 columns for one UTF-8 character: code page 437"},
        {"silent", "", "\xC4", "did not answer the cursor position request: code page 437"},
    };
    std::string log = ::testing::TempDir() + "charset.log";
    for (const Terminal& t : terminals) {
        SCOPED_TRACE(t.what);
        std::remove(log.c_str());
        pc::host::event_log_configure(log, 1);
        Pair pair;
        Com1 com("fd:" + std::to_string(pair.door), auto_line());
        ASSERT_EQ(com.error, "");
        pc::Nanos asked = pc::now();
        device_sends("\x1b[2J\xC4");
        EXPECT_EQ(caller_reads(pair.caller), pc::host::PROBE_ASK) << "the door's output waits";
        caller_writes(pair.caller, "k" + t.answer + "\x1b[A");
        // Keys typed meanwhile wait for the decision too (a silent terminal's
        // for the time-out), so that they are read in the charset decided.
        EXPECT_EQ(device_reads_until(4), "k\x1b[A") << "keys, and no answer among them";
        if (t.answer.empty()) {
            EXPECT_GE(pc::now(), asked + pc::host::PROBE_WAIT);
        } else {
            EXPECT_LT(pc::now(), asked + pc::host::PROBE_WAIT) << "an answer ends the wait";
        }
        std::string shown = caller_reads(pair.caller);
        EXPECT_EQ(shown, std::string(pc::host::PROBE_ERASE) + "\x1b[2J" + t.rule);
        device_sends("\xC4");
        EXPECT_EQ(caller_reads(pair.caller), t.rule) << "and so on";
        pc::host::event_log_configure("", 0);
        std::string logged = file_text(log);
        EXPECT_NE(logged.find("DOORPC_COM1: the caller's terminal " + std::string(t.logged)),
                  std::string::npos)
            << logged;
    }
}

// A terminal on a slow link answers after the wait, when the door has gone
// on in code page 437 and reads keys: the answer is still no key (as keys
// it would pass the title and pick the menu's "1"), what the caller types
// around it is, the line stays code page 437 and the log says so.
TEST(Connection, AutoTakesALateAnswerOutOfTheCallersKeys) {
    std::string log = ::testing::TempDir() + "charset_late.log";
    std::remove(log.c_str());
    pc::host::event_log_configure(log, 1);
    Pair pair;
    Com1 com("fd:" + std::to_string(pair.door), auto_line());
    ASSERT_EQ(com.error, "");
    device_sends("\x1b[2J");
    EXPECT_EQ(caller_reads(pair.caller), pc::host::PROBE_ASK);
    caller_writes(pair.caller, "\x1b[1");  // the start of the answer, then nothing
    pump_ms(5);                            // read before the deadline
    pc::Nanos waited = pc::now() + pc::host::PROBE_WAIT;
    while (pc::now() < waited) pc::clock().wait_until(waited);
    pc::run_due_events();
    EXPECT_EQ(caller_reads(pair.caller), std::string(pc::host::PROBE_ERASE) + "\x1b[2J")
        << "the door went on";
    EXPECT_EQ(device_reads(), "") << "the start of an answer is held";
    caller_writes(pair.caller, ";2Rk\x1b[A");
    EXPECT_EQ(device_reads_until(4), "k\x1b[A") << "keys, and no answer among them";
    caller_writes(pair.caller, "\x1b[1;2R");
    EXPECT_EQ(device_reads_until(6), "\x1b[1;2R") << "one answer was asked for, one taken";
    device_sends("\xC4");
    EXPECT_EQ(caller_reads(pair.caller), "\xC4");
    pc::host::event_log_configure("", 0);
    std::string logged = file_text(log);
    EXPECT_NE(logged.find("DOORPC_COM1: the caller's terminal answered after the wait (it moved "
                          "1 column): the answer is no key, and the line stays code page 437"),
              std::string::npos)
        << logged;
}

// The expansion happens past the line: 240 door characters at 4800 bps
// take 240 x 10 / 4800 = 500 ms on the line however many bytes each
// becomes, not the 1500 ms of 720 line bytes (the bound between leaves a
// loaded machine most of a second of slack).
TEST(Connection, PacedUtf8LineCountsTheRateInTheDoorsCharacters) {
    Pair pair;
    LineSetup how;
    how.charset = pc::host::CallerCharset::Utf8;
    how.rate_bps = 4800;
    Com1 com("fd:" + std::to_string(pair.door), how);
    ASSERT_EQ(com.error, "");
    pc::Nanos start = pc::now();
    device_sends(std::string(240, '\xC4'));
    std::string got;
    char buf[4096];
    while (got.size() < 720 && pc::now() < start + 3 * pc::NS_PER_SEC) {
        pump_ms(1);
        pc::run_due_events();  // the last characters leave the FIFO on their own events
        pollfd p{pair.caller, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) continue;
        ssize_t r = read(pair.caller, buf, sizeof buf);
        if (r > 0) got.append(buf, size_t(r));
    }
    pc::Nanos took = pc::now() - start;
    EXPECT_EQ(got.size(), 720u);
    EXPECT_GE(took, 480 * pc::NS_PER_MS) << "the rate holds";
    EXPECT_LT(took, 1200 * pc::NS_PER_MS) << "the rate is not counted in line bytes";
}

TEST(Connection, SighupDropsTheCarrierOfAnUpLine) {
    Pair pair;
    Com1 com("fd:" + std::to_string(pair.door));
    ASSERT_EQ(com.error, "");
    raise(SIGHUP);
    pump_ms(20);
    EXPECT_FALSE(dcd());
    EXPECT_FALSE(pc::host::take_break_request()) << "a hang-up, not a break";
}

}  // namespace

namespace {

// A DOOR32.SYS in the test's temporary folder with these first lines.
std::string door32_file(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return path;
}

}  // namespace

// The BBS set the telnet session up before the door: the door repeats only
// its own echo and a key at a time, and keeps telnet's rules on the line.
TEST(Connection, Door32TelnetSocketAsksOnlyForTheDoorsNeeds) {
    Pair pair;
    std::string path =
        door32_file("door32_telnet.sys", "2\r\n" + std::to_string(pair.door) + "\r\n38400\r\n");
    Com1 com("door32:" + path);
    ASSERT_EQ(com.error, "");
    EXPECT_TRUE(dcd());
    const std::string WILL = "\xFF\xFB", DO = "\xFF\xFD";
    std::string hello = caller_reads(pair.caller);
    EXPECT_NE(hello.find(WILL + "\x01"), std::string::npos) << "the door's own echo";
    EXPECT_NE(hello.find(WILL + "\x03"), std::string::npos) << "a key at a time";
    for (const std::string& left :
         {DO + "\x03", WILL + std::string(1, '\0'), DO + std::string(1, '\0')})
        EXPECT_EQ(hello.find(left), std::string::npos) << "renegotiated what the BBS had set up";
    caller_writes(pair.caller, std::string("Q\r") + '\0' + IAC + IAC);
    EXPECT_EQ(device_reads_until(3), "Q\r\xFF");
    device_sends("\xFF");
    EXPECT_EQ(caller_reads(pair.caller), "\xFF\xFF");
}

// Every other line a DOOR32.SYS names carries the caller's bytes as they are.
TEST(Connection, Door32SerialRawAndTerminalLinesCarryBytesAsTheyAre) {
    Pair serial, raw;
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct Case {
        std::string setting;
        int caller;
    } cases[] = {
        {"door32:" + door32_file("door32_serial.sys", "1\n" + std::to_string(serial.door) + "\n"),
         serial.caller},
        {"door32:" + door32_file("door32_raw.sys", "2\n" + std::to_string(raw.door) + "\n") +
             "+raw",
         raw.caller},
        // A BBS that runs the door on a terminal has taken telnet off it.
        {"door32:" + door32_file("door32_pty.sys", "2\n" + std::to_string(slave) + "\n"), master},
    };
    for (const Case& c : cases) {
        Com1 com(c.setting);
        ASSERT_EQ(com.error, "") << c.setting;
        EXPECT_EQ(caller_reads(c.caller), "") << c.setting << ": nothing negotiated";
        caller_writes(c.caller,
                      "\xFF"
                      "A");
        EXPECT_EQ(device_reads_until(2),
                  "\xFF"
                  "A")
            << c.setting;
        device_sends("\xFF");
        EXPECT_EQ(caller_reads(c.caller), "\xFF") << c.setting;
    }
    close(slave);
    close(master);
}

TEST(Connection, Door32SysThatNamesNoLineOrABadOneSaysWhat) {
    pc::MachineConfig cfg;
    cfg.com[0].kind = pc::host::ConnectionKind::Pty;
    std::string local = door32_file("door32_local.sys", "0\n0\n0\n");
    EXPECT_EQ(pc::host::parse_connection(("door32:" + local).c_str(), &cfg.com[0]), "");
    EXPECT_EQ(cfg.com[0].kind, pc::host::ConnectionKind::None)
        << "a local session has no caller's line";

    std::string missing = ::testing::TempDir() + "no_such_dir/door32.sys";
    std::string bad_type = door32_file("door32_type.sys", "telnet\n5\n");
    std::string no_handle = door32_file("door32_minus.sys", "2\n-1\n");
    std::string closed = door32_file("door32_closed.sys", "2\r\n987\r\n");
    struct Case {
        std::string setting, message;
    } cases[] = {
        {"door32:" + missing,
         "names the DOOR32.SYS " + missing + ", which cannot be read: No such file or directory"},
        {"door32:" + bad_type,
         "names the DOOR32.SYS " + bad_type +
             ", whose line 1 'telnet' is not a line type (0 local, 1 serial, 2 telnet)"},
        {"door32:" + no_handle,
         "names the DOOR32.SYS " + no_handle +
             ", whose line 2 '-1' is not a descriptor open in this program: "
             "the BBS must pass the caller's socket on to the door, open, under that number"},
        {"door32:" + closed + "+raw",
         "names the DOOR32.SYS " + closed +
             ", whose line 2 '987' is not a descriptor open in this program: "
             "the BBS must pass the caller's socket on to the door, open, under that number"},
        {"door32:",
         "has no DOOR32.SYS path after door32: (for example door32:/sbbs/node1/door32.sys)"},
    };
    for (const Case& c : cases) {
        pc::host::ConnectionSpec wanted;
        EXPECT_EQ(pc::host::parse_connection(c.setting.c_str(), &wanted), c.message) << c.setting;
        EXPECT_EQ(wanted.kind, pc::host::ConnectionKind::None) << "the record is left as it was";
    }
}
