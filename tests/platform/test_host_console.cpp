// The sysop's terminal: what the renderer draws, checked on a real terminal
// emulator's screen, and the console's keys, bells and terminal modes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "door/platform/host/console_render.h"
#include "door/platform/host/cp437.h"
#include "door/platform/host/event_log.h"
#include "door/platform/host/host.h"

namespace {

using namespace pc::host;

// A terminal emulator that the output is fed to.
struct Term {
    VTerm* vt;
    VTermScreen* screen;
    Term(int rows = 25, int cols = 80) : vt(vterm_new(rows, cols)) {
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Term() { vterm_free(vt); }
    void feed(const std::string& s) { vterm_input_write(vt, s.data(), s.size()); }
    VTermScreenCell cell(int row, int col) {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
        return c;
    }
    std::string text(int row, int from, int len) {
        std::string s;
        for (int c = from; c < from + len; ++c) {
            uint32_t ch = cell(row, c).chars[0];
            append_utf8(s, ch ? ch : ' ');
        }
        return s;
    }
    VTermPos cursor() {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
        return p;
    }
};

int fg_index(const VTermScreenCell& c) {
    return VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -1;
}
int bg_index(const VTermScreenCell& c) {
    return VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -1;
}

// The PC screen as the machine would hand it over.
struct PcScreen {
    uint8_t cells[25 * 80 * 2];
    PcScreen() {
        for (int i = 0; i < 25 * 80; ++i) {
            cells[i * 2] = ' ';
            cells[i * 2 + 1] = 0x07;
        }
    }
    void put(int row, int col, const char* text, uint8_t attr) {
        for (int i = 0; text[i]; ++i) {
            cells[(row * 80 + col + i) * 2] = uint8_t(text[i]);
            cells[(row * 80 + col + i) * 2 + 1] = attr;
        }
    }
};

TEST(HostRender, AttributesAsSgrColours) {
    struct Row {
        uint8_t attr;
        const char* sgr;
    };
    const Row rows[] = {
        {0x07, "\x1b[0;37;40m"},    // light grey on black
        {0x01, "\x1b[0;34;40m"},    // PC blue is ANSI 4
        {0x04, "\x1b[0;31;40m"},    // PC red is ANSI 1
        {0x06, "\x1b[0;33;40m"},    // brown
        {0x03, "\x1b[0;36;40m"},    // cyan
        {0x1F, "\x1b[0;97;44m"},    // bright white on blue
        {0x4E, "\x1b[0;93;41m"},    // yellow on red
        {0x30, "\x1b[0;30;46m"},    // black on cyan
        {0x8C, "\x1b[0;91;40;5m"},  // blinking bright red
        {0xF0, "\x1b[0;30;47;5m"},  // blink bit over a grey background
    };
    for (const Row& r : rows) EXPECT_EQ(sgr_for_attr(r.attr), r.sgr) << std::hex << int(r.attr);
}

TEST(HostRender, FirstFrameShowsGlyphsColoursAndCursor) {
    PcScreen pc;
    pc.put(0, 0, "\xC9\xCD\xCD\xBB", 0x1F);
    pc.put(1, 0, "\xB3\x01\x02\xB3", 0x1F);
    pc.put(10, 30, "Zark", 0x4E);
    pc.put(23, 0, "\x80\xE1\xDB", 0x8A);
    pc.cells[(24 * 80 + 79) * 2] = 0xDB;  // bottom-right cell
    RenderShadow shadow;
    std::string out;
    ASSERT_TRUE(render_frame(shadow, pc.cells, 12, 5, 25, 80, out));
    Term t;
    t.feed(out);
    EXPECT_EQ(t.text(0, 0, 4), "╔══╗");
    EXPECT_EQ(t.text(1, 0, 4), "│☺☻│");
    EXPECT_EQ(t.text(10, 30, 4), "Zark");
    EXPECT_EQ(t.text(23, 0, 3), "Çß█");
    EXPECT_EQ(t.text(24, 79, 1), "█");
    EXPECT_EQ(t.text(0, 0, 1), "╔") << "the bottom-right cell must not scroll the screen";

    VTermScreenCell zark = t.cell(10, 30);
    EXPECT_EQ(fg_index(zark), 8 + 3);  // bright yellow
    EXPECT_EQ(bg_index(zark), 1);      // red
    EXPECT_FALSE(zark.attrs.blink);
    VTermScreenCell blinking = t.cell(23, 0);
    EXPECT_EQ(fg_index(blinking), 8 + 2);
    EXPECT_TRUE(blinking.attrs.blink);
    EXPECT_EQ(bg_index(t.cell(0, 0)), 4);  // PC blue background
    EXPECT_EQ(t.cursor().row, 12);
    EXPECT_EQ(t.cursor().col, 5);
}

TEST(HostRender, LaterFramesSendOnlyWhatChanged) {
    PcScreen pc;
    for (int r = 0; r < 23; ++r)
        pc.put(r, 0, "The quick brown fox jumps over the lazy dog, 0123456789 \xC4\xC4\xC4", 0x1E);
    RenderShadow shadow;
    std::string first;
    ASSERT_TRUE(render_frame(shadow, pc.cells, 0, 0, 25, 80, first));
    Term t;
    t.feed(first);

    std::string none;
    EXPECT_FALSE(render_frame(shadow, pc.cells, 0, 0, 25, 80, none));
    EXPECT_TRUE(none.empty());

    pc.put(5, 10, "Q", 0x4F);
    std::string one;
    ASSERT_TRUE(render_frame(shadow, pc.cells, 5, 11, 25, 80, one));
    EXPECT_LT(one.size() * 20, first.size()) << one.size() << " vs " << first.size();
    t.feed(one);
    EXPECT_EQ(t.text(5, 0, 14), "The quick Qrow");
    EXPECT_EQ(fg_index(t.cell(5, 10)), 15);
    EXPECT_EQ(bg_index(t.cell(5, 10)), 1);
    EXPECT_EQ(fg_index(t.cell(5, 11)), 11) << "the neighbour keeps its colour";
    EXPECT_EQ(t.text(6, 0, 9), "The quick");

    // Two changes a few cells apart: the cells between are rewritten as
    // they are, their own colour included.
    pc.put(7, 0, "#", 0x2F);
    pc.put(7, 3, "#", 0x2F);
    std::string two;
    ASSERT_TRUE(render_frame(shadow, pc.cells, 5, 11, 25, 80, two));
    t.feed(two);
    EXPECT_EQ(t.text(7, 0, 6), "#he#qu");
    EXPECT_EQ(fg_index(t.cell(7, 1)), 11);
    EXPECT_EQ(bg_index(t.cell(7, 2)), 4) << "gap cells keep their blue background";
    EXPECT_EQ(fg_index(t.cell(7, 3)), 15);
    EXPECT_EQ(bg_index(t.cell(7, 3)), 2);

    // Moving only the cursor redraws no cell.
    std::string moved;
    ASSERT_TRUE(render_frame(shadow, pc.cells, 20, 40, 25, 80, moved));
    EXPECT_LT(moved.size(), 40u);
    t.feed(moved);
    EXPECT_EQ(t.cursor().row, 20);
    EXPECT_EQ(t.cursor().col, 40);
}

TEST(HostRender, SmallTerminalGetsTheTopLeftThatFits) {
    PcScreen pc;
    for (int r = 0; r < 25; ++r) {
        char row[81];
        for (int c = 0; c < 80; ++c) row[c] = char('A' + (c + r) % 26);
        row[80] = 0;
        pc.put(r, 0, row, 0x07);
    }
    RenderShadow shadow;
    std::string out;
    ASSERT_TRUE(render_frame(shadow, pc.cells, 24, 79, 10, 40, out));  // cursor off the terminal
    Term t(10, 40);
    t.feed(out);
    EXPECT_EQ(t.text(0, 0, 3), "ABC");
    EXPECT_EQ(t.text(0, 37, 3), "LMN");
    EXPECT_EQ(t.text(9, 0, 3), "JKL");
    EXPECT_EQ(out.find("\x1b[?25h"), std::string::npos) << "a cursor off the terminal stays hidden";

    std::string nothing;
    render_frame(shadow, pc.cells, 0, 0, 0, 0, nothing);  // a terminal reporting no size
}

// A sysop's terminal taller and wider than the PC's: the door's screen
// stays in the top-left corner, so its status rows are the terminal's rows
// 24 and 25, not its bottom rows.
TEST(HostRender, LargeTerminalKeepsTheScreenInTheTopLeftCorner) {
    PcScreen pc;
    pc.put(0, 0, "top", 0x07);
    pc.put(23, 0, "status 24", 0x70);
    pc.put(24, 79, "Z", 0x70);
    RenderShadow shadow;
    std::string out;
    ASSERT_TRUE(render_frame(shadow, pc.cells, 5, 0, 50, 132, out));
    Term t(50, 132);
    t.feed(out);
    EXPECT_EQ(t.text(0, 0, 3), "top");
    EXPECT_EQ(t.text(23, 0, 9), "status 24");
    EXPECT_EQ(t.text(24, 79, 1), "Z");
    EXPECT_EQ(t.text(24, 80, 52), std::string(52, ' '));
    for (int row = 25; row < 50; ++row)
        EXPECT_EQ(t.text(row, 0, 132), std::string(132, ' ')) << row;
    EXPECT_EQ(t.cursor().row, 5);
}

// What is left of the output once its escape sequences are taken out: the
// bytes the terminal is asked to show.
std::string shown_bytes(const std::string& out) {
    std::string text;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\x1b') {
            text += out[i];
            continue;
        }
        if (i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E)) ++i;
        }
    }
    return text;
}

// A terminal that shows code page 437 itself gets the PC's own bytes; the
// control range, which it would obey (a line feed, an escape), goes as
// printable bytes.
TEST(HostRender, Cp437TerminalGetsThePcsBytesAndNoControlByte) {
    PcScreen pc;
    pc.put(0, 0, "\xC9\xCD\xBB \x80\xE1\xFF", 0x1F);
    for (int i = 0; i < 32; ++i) pc.cells[(80 + i) * 2] = uint8_t(i);
    pc.cells[(80 + 32) * 2] = 0x7F;
    RenderShadow shadow;
    std::string out;
    ASSERT_TRUE(render_frame(shadow, pc.cells, 0, 0, 25, 80, out, TerminalCharset::Cp437));
    std::string shown = shown_bytes(out);
    EXPECT_NE(shown.find("\xC9\xCD\xBB \x80\xE1\xFF"), std::string::npos);
    EXPECT_NE(shown.find(" oo****\xF9\xDBo\xDBo+dd*><|!PS\xDC|^v><\xC0-^v^"), std::string::npos);
    for (char c : shown) ASSERT_GE(uint8_t(c), 0x20) << "a control byte reached the terminal";
    EXPECT_EQ(shown.find("\xE2"), std::string::npos) << "no UTF-8";
}

// --- The console itself, on pipes and a pty. ---

struct FakeMachine {
    PcScreen screen;
    int row = 0, col = 0;
    uint32_t generation = 1, bells = 0;
    std::vector<uint16_t> keys;  // the keyboard buffer
    size_t key_room = SIZE_MAX;  // keys it holds (the BIOS keeps 15)
};
FakeMachine* fake;

ConsoleIo fake_io() {
    ConsoleIo io{};
    io.cells = [] { return static_cast<const uint8_t*>(fake->screen.cells); };
    io.cursor = [](int* r, int* c) {
        *r = fake->row;
        *c = fake->col;
    };
    io.generation = [] { return fake->generation; };
    io.bells = [] { return fake->bells; };
    io.push_key = [](uint16_t k) {
        if (fake->keys.size() >= fake->key_room) return false;
        fake->keys.push_back(k);
        return true;
    };
    return io;
}

std::string drain(int fd) {
    std::string s;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, size_t(n));
    }
    return s;
}

struct ConsoleOnPipes : ::testing::Test {
    FakeMachine machine;
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    void SetUp() override {
        fake = &machine;
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pc::set_clock(host_clock(1));
        ASSERT_TRUE(console_start(fake_io(), in[0], out[1]));
    }
    void TearDown() override {
        console_stop();
        pc::set_clock(nullptr);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        fake = nullptr;
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(in[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        pc::clock().wait_until(pc::now() + pc::NS_PER_SEC);
    }
};

TEST_F(ConsoleOnPipes, DrawsWhenTheScreenChangedAndRingsTheBell) {
    machine.screen.put(2, 3, "\xC9\xCD Menu", 0x1B);
    machine.row = 2;
    machine.col = 9;
    console_present();
    std::string first = drain(out[0]);
    Term t;
    t.feed(first);
    EXPECT_EQ(t.text(2, 3, 7), "╔═ Menu");
    EXPECT_EQ(fg_index(t.cell(2, 3)), 8 + 6);  // PC light cyan
    EXPECT_EQ(t.cursor().col, 9);

    console_present();  // same generation: nothing to send
    EXPECT_EQ(drain(out[0]), "");

    machine.screen.put(2, 5, "X", 0x1B);
    ++machine.generation;
    ++machine.bells;
    console_present();
    std::string second = drain(out[0]);
    EXPECT_NE(second.find('\a'), std::string::npos);
    EXPECT_LT(second.size() * 20, first.size());
    t.feed(second);
    EXPECT_EQ(t.text(2, 3, 7), "╔═XMenu");

    console_present();  // the bell count did not move again: no second bell
    EXPECT_EQ(drain(out[0]).find('\a'), std::string::npos);
}

TEST_F(ConsoleOnPipes, ResizedTerminalIsDrawnAgainInFull) {
    machine.screen.put(0, 0, "Door", 0x07);
    console_present();
    drain(out[0]);
    raise(SIGWINCH);
    console_present();  // nothing changed on the PC, but the terminal did
    Term t;
    t.feed(drain(out[0]));
    EXPECT_EQ(t.text(0, 0, 4), "Door");
}

TEST_F(ConsoleOnPipes, KeysReachTheKeyboardBufferAsBiosWords) {
    type("a\x1b[A\x1bOP\x1bh\r");
    EXPECT_EQ(machine.keys, (std::vector<uint16_t>{0x1E61, 0x4800, 0x3B00, 0x2300, 0x1C0D}));

    // A lone ESC is the Esc key once the decoder's wait time has passed.
    machine.keys.clear();
    type("\x1b");
    EXPECT_TRUE(machine.keys.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    console_present();
    EXPECT_EQ(machine.keys, std::vector<uint16_t>{0x011B});
}

// A paste longer than the keyboard buffer: the rest waits on the host side
// and follows, in order, each time the door has read the buffer empty.
TEST_F(ConsoleOnPipes, PasteLongerThanTheKeyBufferArrivesWholeAsTheDoorReads) {
    machine.key_room = 15;
    std::string paste;
    for (int i = 0; i < 200; ++i) paste += char('a' + i % 26);
    type(paste + "\r");
    EXPECT_EQ(machine.keys.size(), 15u);
    std::vector<uint16_t> read;
    for (int round = 0; round < 20 && !machine.keys.empty(); ++round) {
        read.insert(read.end(), machine.keys.begin(), machine.keys.end());
        machine.keys.clear();
        bool fed = console_present();
        EXPECT_EQ(fed, !machine.keys.empty()) << "the idle wait ends when keys went in";
    }
    ASSERT_EQ(read.size(), paste.size() + 1);
    for (size_t i = 0; i < paste.size(); ++i) ASSERT_EQ(read[i] & 0xFF, uint8_t(paste[i])) << i;
    EXPECT_EQ(read.back(), 0x1C0D);
}

// A sysop's terminal that shows code page 437 itself types its bytes too:
// 9Bh is the PC's cent sign there, not a control sequence.
TEST_F(ConsoleOnPipes, Cp437TerminalTypesAndShowsThePcsOwnBytes) {
    console_stop();
    drain(out[0]);
    ConsoleIo io = fake_io();
    io.charset = TerminalCharset::Cp437;
    ASSERT_TRUE(console_start(io, in[0], out[1]));
    type(
        "\x81\x9B\xE1"
        "a\x1b[A");
    EXPECT_EQ(machine.keys, (std::vector<uint16_t>{0x0081, 0x009B, 0x00E1, 0x1E61, 0x4800}));

    machine.screen.put(3, 0, "\xC4\x10 \x81", 0x07);
    console_present();
    EXPECT_NE(shown_bytes(drain(out[0])).find("\xC4> \x81"), std::string::npos);
    console_stop();  // the last screen stays, in the terminal's own bytes
    std::string leaving = drain(out[0]);
    EXPECT_NE(leaving.find("\r\n\xC4> \x81\r\n"), std::string::npos);
}

// The raw terminal sends no SIGINT and has no Break key: its Ctrl-C is the
// sysop's Ctrl-Break, a break request, and never lands in the key buffer.
TEST_F(ConsoleOnPipes, CtrlCIsTheSysopsBreakNotAKey) {
    pc::host::take_break_request();
    type("x\x03y");
    EXPECT_EQ(machine.keys, (std::vector<uint16_t>{0x2D78, 0x1579}));
    EXPECT_TRUE(pc::host::take_break_request());
}

TEST_F(ConsoleOnPipes, StopGivesTheMainScreenBackAndStartsAgain) {
    ConsoleIo broken = fake_io();
    EXPECT_FALSE(console_start(broken, in[0], out[1])) << "already running";
    machine.screen.put(2, 2, "Thanks \xB3", 0x1F);
    console_present();
    drain(out[0]);
    console_stop();
    // The program's last screen stays readable on the main screen.
    std::string leaving = drain(out[0]);
    size_t main_screen = leaving.find("\x1b[?1049l");
    ASSERT_NE(main_screen, std::string::npos);
    EXPECT_EQ(leaving.substr(main_screen + 8), "\r\n\r\n  Thanks │\r\n");
    console_stop();  // twice is harmless
    EXPECT_EQ(drain(out[0]), "");

    broken.cells = nullptr;
    EXPECT_FALSE(console_start(broken, in[0], out[1]));
    ASSERT_TRUE(console_start(fake_io(), in[0], out[1]));
    console_present();
    Term t;
    t.feed(drain(out[0]));
    EXPECT_EQ(t.text(0, 0, 1), " ");
}

TEST_F(ConsoleOnPipes, ShellGetsTheTerminalAndTheScreenIsRedrawnAfter) {
    machine.screen.put(0, 0, "Door", 0x07);
    console_present();
    drain(out[0]);
    console_suspend();
    EXPECT_NE(drain(out[0]).find("\x1b[?1049l"), std::string::npos);
    // Keys typed in the shell are the shell's.
    ASSERT_EQ(write(in[1], "dir\r", 4), 4);
    pc::clock().wait_until(pc::now() + 20 * pc::NS_PER_MS);
    EXPECT_TRUE(machine.keys.empty());
    char buf[8];
    ASSERT_EQ(read(in[0], buf, sizeof buf), 4);  // what the child would have read

    console_resume();
    std::string back = drain(out[0]);
    EXPECT_NE(back.find("\x1b[?1049h"), std::string::npos);
    Term t;
    t.feed(back);
    EXPECT_EQ(t.text(0, 0, 4), "Door") << "every cell is drawn again without a change";
    type("z");
    EXPECT_EQ(machine.keys, std::vector<uint16_t>{0x2C7A});
}

struct Pty {
    int master = -1, slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
    }
    ~Pty() {
        close(slave);
        close(master);
    }
    tcflag_t lflag() {
        termios t{};
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t.c_lflag;
    }
};

constexpr tcflag_t COOKED = ICANON | ECHO | ISIG;

TEST(HostConsoleTerminal, RawWhileRunningCookedInTheShellAndAfterStop) {
    FakeMachine machine;
    fake = &machine;
    Pty pty;
    int devnull = open("/dev/null", O_WRONLY);
    ASSERT_EQ(pty.lflag() & COOKED, COOKED);
    ASSERT_TRUE(console_start(fake_io(), pty.slave, devnull));
    EXPECT_EQ(pty.lflag() & COOKED, 0u);
    console_suspend();
    EXPECT_EQ(pty.lflag() & COOKED, COOKED);
    console_resume();
    EXPECT_EQ(pty.lflag() & COOKED, 0u);
    console_stop();
    EXPECT_EQ(pty.lflag() & COOKED, COOKED);
    close(devnull);
    fake = nullptr;
}

std::string file_text(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string s;
    if (!f) return s;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

// A terminal of 24 rows shows the door's top 24: once the door's screen is
// up, words over the last of them say so for a while (the clock runs a
// thousand times real time here), then the PC's row comes back; the log
// has the warning.
TEST(HostConsoleTerminal, ATerminalOf24RowsSaysSoOverItsLastRowForAWhile) {
    FakeMachine machine;
    fake = &machine;
    machine.screen.put(0, 0, "Title", 0x07);
    machine.screen.put(23, 0, "Status row one", 0x70);
    Pty pty;
    winsize ws{24, 80, 0, 0};
    ASSERT_EQ(ioctl(pty.slave, TIOCSWINSZ, &ws), 0);
    std::string log = ::testing::TempDir() + "small_terminal.log";
    std::remove(log.c_str());
    event_log_configure(log, 1);
    pc::set_clock(host_clock(1000));
    ASSERT_TRUE(console_start(fake_io(), pty.slave, pty.slave));
    console_present();
    Term t(24, 80);
    t.feed(drain(pty.master));
    EXPECT_EQ(t.text(0, 0, 5), "Title");
    EXPECT_EQ(t.text(23, 0, 80),
              " The terminal is 80x24, smaller than the door's 80x25: row 25 is not shown      ");
    EXPECT_EQ(bg_index(t.cell(23, 0)), 1) << "on red";

    machine.screen.put(0, 0, "Menu ", 0x07);  // a later frame keeps the words
    ++machine.generation;
    console_present();
    t.feed(drain(pty.master));
    EXPECT_EQ(t.text(0, 0, 5), "Menu ");
    EXPECT_EQ(t.text(23, 0, 16), " The terminal is");

    pc::Nanos until = pc::now() + 10 * pc::NS_PER_SEC;
    while (pc::now() < until) pc::clock().wait_until(until);
    pc::run_due_events();
    console_present();
    t.feed(drain(pty.master));
    EXPECT_EQ(t.text(23, 0, 14), "Status row one");
    console_stop();
    drain(pty.master);
    event_log_configure("", 0);
    EXPECT_NE(file_text(log).find("warning: the terminal is 80 columns by 24 rows, smaller than "
                                  "the door's screen of 80 by 25"),
              std::string::npos)
        << file_text(log);
    pc::set_clock(nullptr);
    fake = nullptr;
}

// The words about a small terminal sit on its one last row, so they must
// end within its width: cut at the edge, they would lose the very part that
// says what is missing.
TEST(HostConsoleTerminal, TheSmallTerminalsWordsFitItsLastRow) {
    struct Size {
        unsigned short rows, cols;
        const char* words;
    };
    const Size sizes[] = {
        {23, 80, " The terminal is 80x23, smaller than the door's 80x25: rows 24-25 are not shown"},
        {25, 70, " Terminal 70x25, door 80x25: columns 71-80 are not shown"},
        {24, 79, " Terminal 79x24, door 80x25: row 25 and column 80 are not shown"},
        {20, 40, " Terminal 40x20, door 80x25"},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        FakeMachine machine;
        fake = &machine;
        Pty pty;
        winsize ws{size.rows, size.cols, 0, 0};
        ASSERT_EQ(ioctl(pty.slave, TIOCSWINSZ, &ws), 0);
        event_log_configure("", 0);
        ASSERT_TRUE(console_start(fake_io(), pty.slave, pty.slave));
        console_present();
        Term t(size.rows, size.cols);
        t.feed(drain(pty.master));
        std::string words = size.words;
        EXPECT_EQ(t.text(size.rows - 1, 0, size.cols),
                  words + std::string(size.cols - words.size(), ' '));
        console_stop();
        drain(pty.master);
        fake = nullptr;
    }
}

TEST(HostConsoleTerminal, TerminalIsGivenBackWhenTheProgramDies) {
    struct Ending {
        const char* name;
        void (*end)();
    };
    const Ending endings[] = {
        {"exit without console_stop", [] { exit(3); }}, {"abort", [] { abort(); }},
        {"segmentation fault", [] { raise(SIGSEGV); }}, {"quit signal", [] { raise(SIGQUIT); }},
        {"file size limit", [] { raise(SIGXFSZ); }},
    };
    for (const Ending& e : endings) {
        Pty pty;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 2);  // the sanitizer's report of the fault is not ours
            static FakeMachine machine;
            fake = &machine;
            if (!console_start(fake_io(), pty.slave, devnull)) _exit(90);
            if ((pty.lflag() & COOKED) != 0) _exit(91);
            e.end();
            _exit(92);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) >= 90)
            << e.name << " status " << status;
        EXPECT_EQ(pty.lflag() & COOKED, COOKED) << e.name << " status " << status;
    }
}

}  // namespace
