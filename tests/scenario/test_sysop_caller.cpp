// The sysop's chat, shell and communications page as the caller on COM1
// lives them: the real driver on the UART model (or the resident FOSSIL
// driver), the caller's screen a terminal fed what the door sent. And the
// other way round: nothing the caller's terminal sends is a sysop's key.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "door/core/com_state.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dev/line.h"
#include "door/platform/dev/uart.h"
#include "door/platform/dev/uart_regs.h"
#include "door/platform/fossil/fossil.h"
#include "tests/scenario/zark_entries.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace {

using scenario::Result;
using scenario::Scenario;
using scenario::Screen;

const char CHAT_BANNER[] = "Press (ESC) to end chat mode. Sysop chat active. ";
const char SHELL_LEFT[] = "Sysop has exited to DOS, please standby ...";
const char SHELL_BACK[] = "Sysop has returned. Thanks for waiting. ";

// The caller's own key takes the session from the title to the main menu.
const char TO_MENU[] = R"(
    await caller "any key"
    caller " "
    await caller "Zark List Command? > "
)";

// The caller leaves through the menu: the session went on to its normal end.
const char CALLER_QUITS[] = R"(
    caller "q"
    await caller "Quit to BBS? (Y/n) > "
    caller "\r"
)";

void remote_caller(Scenario& s, uint32_t rate_bps = 0) { fixture::remote_session(s, {}, rate_bps); }

// A shell that leaves a mark and ends at once.
void shell_program(Scenario& s) {
    s.file("SHELL.SH", "#!/bin/sh\necho ran > SHELLRAN.TXT\n");
    s.env("COMSPEC", "SHELL.SH");
}

// The whole program, after `setup` has changed the machine as a test needs
// (the shell made runnable first).
Result run_door(Scenario& s, std::vector<std::string> args, std::function<void()> setup = {}) {
    args.insert(args.begin(), "ZARKDOOR");
    return s.run([args, setup] {
        chmod("SHELL.SH", 0700);
        if (setup) setup();
        static std::vector<std::string> store;
        static std::vector<char*> argv;
        store = args;
        for (std::string& w : store) argv.push_back(w.data());
        argv.push_back(nullptr);
        return zark_main(int(store.size()), argv.data());
    });
}

// For the body's own hooks, which run in the child beside the script.
bool local_screen_shows(const char* text) {
    const pc::Cell* cells = pc::video_cells();
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
        std::string row;
        for (int c = 0; c < pc::SCREEN_COLS; ++c)
            row.push_back(char(cells[r * pc::SCREEN_COLS + c].ch));
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

// ---- chat ---------------------------------------------------------------

TEST(SysopChat, CallersLineShowsOnBothScreensAndTheSysopsReplyReachesTheCaller) {
    Scenario s;
    remote_caller(s);
    s.script(std::string(TO_MENU) + R"(
        key F10
        await 1 1 "Press (ESC) to end chat mode. Sysop chat active. "
        caller "H"
        caller "i"
        caller "\r"
        await caller "Hi"
        snap hi
        type "Yo\r"
        await caller "Yo"
        snap yo
        key Esc
        await "Sysop chat ended. "
    )" + CALLER_QUITS);
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);

    // Enter from either side is CR and LF on the line, nothing more.
    size_t open = r.caller_sent.find(CHAT_BANNER);
    ASSERT_NE(open, std::string::npos) << r.dump();
    std::string chat = r.caller_sent.substr(open);
    EXPECT_EQ(chat.substr(0, chat.find("\x1b[2J")), std::string(CHAT_BANNER) + "\r\nHi\r\nYo\r\n");

    // The caller's terminal clears the screen without homing the cursor, so
    // the lines are found from where the cursor stands.
    const Screen& caller_hi = r.caller_snap("hi");
    int at = caller_hi.cursor_row;
    ASSERT_GE(at, 2) << caller_hi.dump();
    EXPECT_EQ(caller_hi.row(at - 1), "Hi") << caller_hi.dump();
    EXPECT_EQ(caller_hi.cursor_col, 1);
    const Screen& local_hi = r.snap("hi");
    EXPECT_TRUE(local_hi.shows(1, 1, CHAT_BANNER)) << local_hi.dump();
    EXPECT_EQ(local_hi.row(2), "Hi");
    EXPECT_EQ(local_hi.cursor_row, 3);
    EXPECT_EQ(local_hi.cursor_col, 1);

    const Screen& caller_yo = r.caller_snap("yo");
    int below = caller_yo.cursor_row;
    ASSERT_GE(below, 3) << caller_yo.dump();
    EXPECT_EQ(caller_yo.row(below - 2), "Hi") << caller_yo.dump();
    EXPECT_EQ(caller_yo.row(below - 1), "Yo");
    EXPECT_EQ(caller_yo.cursor_col, 1);
    EXPECT_EQ(r.snap("yo").row(3), "Yo");
}

// The caller's ESC is text in the chat like any other byte; the chat stays
// open until the sysop's own ESC.
TEST(SysopChat, OnlyTheSysopsEscEndsIt) {
    Scenario s;
    remote_caller(s);
    s.script(std::string(TO_MENU) + R"(
        key F10
        await 1 1 "Press (ESC) to end chat mode. Sysop chat active. "
        caller "\x1b"
        wait 3s
        snap esc
        caller "\r"
        caller "still"
        await 3 1 "still"
        snap still
        key Esc
        await "Sysop chat ended. "
    )" + CALLER_QUITS);
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);

    size_t open = r.caller_sent.find(CHAT_BANNER);
    ASSERT_NE(open, std::string::npos) << r.dump();
    std::string chat = r.caller_sent.substr(open + std::strlen(CHAT_BANNER));
    EXPECT_EQ(chat.substr(0, 10), "\r\n\x1b\r\nstill") << chat;
    EXPECT_FALSE(r.snap("esc").shows("Sysop chat ended."));
    const Screen& local = r.snap("still");
    EXPECT_TRUE(local.shows(1, 1, CHAT_BANNER)) << local.dump();
    EXPECT_EQ(local.char_at(2, 1), 0x1B);
    EXPECT_FALSE(local.shows("Sysop chat ended."));
    EXPECT_FALSE(r.caller_snap("still").shows("Sysop chat ended."));
}

// ---- shell --------------------------------------------------------------

TEST(SysopShell, CallerIsToldBothWaysAndTheStatusRowsComeBack) {
    Scenario s;
    remote_caller(s);
    shell_program(s);
    s.script(std::string(TO_MENU) + R"(
        snap before
        key F5
        await caller "Sysop has returned. Thanks for waiting. "
        snap after
    )" + CALLER_QUITS);
    Result r = run_door(s, {"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file("SHELLRAN.TXT"), "ran\n");

    const Screen& caller = r.caller_snap("after");
    int left = caller.find_row(SHELL_LEFT), back = caller.find_row(SHELL_BACK);
    ASSERT_NE(left, 0) << caller.dump();
    EXPECT_LT(left, back);
    EXPECT_NE(r.caller_sent.find(std::string("\r\n") + SHELL_LEFT + "\r\n"), std::string::npos);

    const Screen& local = r.snap("after");
    EXPECT_TRUE(local.shows(SHELL_BACK)) << local.dump();
    for (int row = 24; row <= 25; ++row) {
        EXPECT_EQ(local.text(row, 1, 80), r.snap("before").text(row, 1, 80)) << local.dump();
        for (int col = 3; col <= 80; ++col)
            ASSERT_EQ(local.attr_at(row, col), 0x70) << row << "," << col;
    }
    EXPECT_LE(local.cursor_row, 23);
}

// The program run from the shell may leave the UART as it likes; this one
// leaves COM1 as a terminal program might: no interrupts, FIFO off, OUT2
// (the gate of the port's IRQ) down.
pc::IntHandler dos_beneath = nullptr;
bool shell_returned = false;
bool registers_taken = false;

void child_changes_the_uart(pc::Regs& r) {
    if (r.ah() == 0x4B) {
        pc::Uart& u = *pc::serial_uart(1);
        pc::uart_write(u, pc::IER, 0);
        pc::uart_write(u, pc::FCR, 0);
        pc::uart_write(u, pc::MCR, pc::MCR_DTR);
    }
    if (r.ah() == 0x4D) shell_returned = true;
    dos_beneath(r);
}

// The registers once the door's messages after the shell are out.
bool take_registers(void*) {
    const pc::Uart& u = *pc::serial_uart(1);
    if (!shell_returned || registers_taken || com_state.tx_count || u.tx_count || u.tsr_full)
        return false;
    if (!local_screen_shows(SHELL_BACK)) return false;
    registers_taken = true;
    std::printf("IER %02X shadow %02X MCR %02X FCR %02X burst %u", u.ier, com_state.ier_shadow,
                u.mcr, u.fcr, unsigned(com_state.tx_burst_size));
    return false;
}

TEST(SysopShell, UartIsProgrammedAgainAfterTheShell) {
    Scenario s;
    remote_caller(s);
    shell_program(s);
    s.script(std::string(TO_MENU) + R"(
        key F5
        await caller "Sysop has returned. Thanks for waiting. "
    )" + CALLER_QUITS);
    Result r = run_door(s, {"ZARK.CFG"}, [] {
        dos_beneath = pc::vector(0x21);
        pc::set_vector(0x21, child_changes_the_uart);
        pc::add_idle_hook(take_registers, nullptr);
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.file("SHELLRAN.TXT"), "ran\n");
    // Receive, line-status and modem-status interrupts with the transmitter
    // idle; DTR, RTS and OUT2; the FIFO on at the trigger level of 14.
    EXPECT_EQ(r.out, "IER 0D shadow 0D MCR 0B FCR C1 burst 15") << r.dump();
}

// The door does not service the port while the program runs, so the
// standby message has left the transmit queue before the program starts.
void queue_at_exec(pc::Regs& r) {
    if (r.ah() == 0x4B) {
        const pc::Uart& u = *pc::serial_uart(1);
        std::printf("queued %u in the chip %u;", unsigned(com_state.tx_count),
                    unsigned(u.tx_count));
    }
    dos_beneath(r);
}

TEST(SysopShell, CallerHasTheStandbyMessageBeforeTheProgramRuns) {
    Scenario s;
    remote_caller(s, 2400);  // a line slow enough to hold the message
    shell_program(s);
    s.script(std::string(TO_MENU) + R"(
        key F5
        await caller "Sysop has returned. Thanks for waiting. "
    )" + CALLER_QUITS);
    Result r = run_door(s, {"ZARK.CFG"}, [] {
        dos_beneath = pc::vector(0x21);
        pc::set_vector(0x21, queue_at_exec);
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.file("SHELLRAN.TXT"), "ran\n");
    EXPECT_EQ(r.out, "queued 0 in the chip 0;") << r.dump();
}

// Under a FOSSIL driver the timer's work is suspended for the shell as
// well, and must come back with it.
TEST(SysopShell, CarrierLostAfterTheShellIsNoticedUnderFossil) {
    Scenario s;
    remote_caller(s);
    shell_program(s);
    s.time_limit_ms(10 * 60 * 1000);
    s.script(std::string(TO_MENU) + R"(
        key F5
        await caller "Sysop has returned. Thanks for waiting. "
        carrier off
    )");
    Result r = run_door(s, {"ZARK.CFG", "PORT:F:1"}, [] { pc::fossil_install(); });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.file("SHELLRAN.TXT"), "ran\n");
    EXPECT_EQ(fixture::count_on_screen(r.screen, "CARRIER DROPPED! msg"), 1) << r.dump();
    EXPECT_LT(r.virtual_ms(), 60000u);
}

// ---- communications page -------------------------------------------------

struct CommRows {
    std::string row24, row25;
};

// Page 3 of a DOOR.SYS caller on node 1 at 2400 without error correction.
CommRows comm_page(const std::string& uart, bool cts, bool dcd, bool flow, bool tqueue_full) {
    std::string r24 = "1  DTE Baud: 2400";
    r24 += std::string(80 - r24.size(), ' ');
    r24.replace(19, 12, " ErrCorr: No");
    r24.replace(49, 14, std::string(" CTS: ") + (cts ? '1' : '0') + " DCD: " + (dcd ? '1' : '0'));
    if (tqueue_full) r24.replace(66, 11, "TQUEUE FULL");
    std::string r25 = "   Carrier : 2400";
    r25 += std::string(80 - r25.size(), ' ');
    r25.replace(19, 10 + uart.size(), " Uart   : " + uart);
    r25.replace(49, 14, " DSR: 1 DTR: 1");
    if (flow) r25.replace(66, 4, "FLOW");
    return {r24, r25};
}

void expect_comm_page(const Screen& s, const CommRows& want, const char* what) {
    EXPECT_EQ(s.text(24, 1, 80), want.row24) << what << "\n" << s.dump();
    EXPECT_EQ(s.text(25, 1, 80), want.row25) << what;
    EXPECT_EQ(s.attr_at(25, 67), want.row25[66] == 'F' ? 0xF0 : 0x70) << what;
    EXPECT_EQ(s.attr_at(24, 67), want.row24[66] == 'T' ? 0xF0 : 0x70) << what;
}

// Each snapshot draws the page afresh from the caller's page: the states
// are read from the line at that moment. (A change of CTS and a byte from
// the caller at one instant would reach the handler together, and CTS
// coming on resumes output held by XOFF: the waits keep them apart.)
TEST(CommPage, LineStatesOfALive16550A) {
    Scenario s;
    remote_caller(s);
    s.script(std::string(TO_MENU) + R"(
        key Alt-H
        key Alt-H
        await 24 4 "DTE Baud: "
        snap plain
        key Alt-H
        cts off
        wait 100ms
        key Alt-H
        key Alt-H
        await 24 4 "DTE Baud: "
        snap cts_off
        key Alt-H
        cts on
        wait 100ms
        caller "\x13"
        wait 100ms
        key Alt-H
        key Alt-H
        await 24 4 "DTE Baud: "
        snap xoff
        key Alt-H
        caller "\x11"
        wait 100ms
        key Alt-H
        key Alt-H
        await 24 4 "DTE Baud: "
        snap resumed
        key Alt-H
        carrier off
        wait 100ms
        key Alt-H
        key Alt-H
        await 24 4 "DTE Baud: "
        snap carrier_off
    )");
    Result r = s.run_zark({"ZARK.CFG"});
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    const std::string fifo = "16550A FIFO enabled";
    expect_comm_page(r.snap("plain"), comm_page(fifo, true, true, false, false), "plain");
    expect_comm_page(r.snap("cts_off"), comm_page(fifo, false, true, false, false), "CTS off");
    expect_comm_page(r.snap("xoff"), comm_page(fifo, true, true, true, false), "XOFF");
    expect_comm_page(r.snap("resumed"), comm_page(fifo, true, true, false, false), "XON");
    expect_comm_page(r.snap("carrier_off"), comm_page(fifo, true, false, false, false),
                     "carrier off");
    // The carrier watch then ends the session as ever.
    EXPECT_EQ(fixture::count_on_screen(r.screen, "CARRIER DROPPED! msg"), 1) << r.dump();
    EXPECT_EQ(r.caller_sent.find("DTE Baud"), std::string::npos);
}

TEST(CommPage, An8250IsNamedWithoutAFifo) {
    Scenario s;
    remote_caller(s);
    s.script(std::string(TO_MENU) + R"(
        key Alt-H
        key Alt-H
        await 24 4 "DTE Baud: "
        snap comm
    )" + CALLER_QUITS);
    Result r = run_door(s, {"ZARK.CFG"}, [] {
        pc::uart_init(*pc::serial_uart(1), pc::UartModel::Ns8250, 0x3F8, 4, pc::serial_line(1));
    });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    expect_comm_page(r.snap("comm"), comm_page("8250/16450", true, true, false, false), "8250");
}

// A long list that the line cannot take: the transmit queue fills and the
// text waits for room, while the sysop's keys still work and the page says
// why. Held by CTS, or by the caller's XOFF on a line slow enough to send
// it in the middle of the list. Nothing of the list is lost either way.
// (Only the local screen is awaited: the caller's is rendered afresh for
// every byte that arrives, too slow for a paced line.)
TEST(CommPage, TransmitQueueFullWhileTheLineHoldsALongList) {
    struct Case {
        const char* name;
        uint32_t rate_bps;
        const char* hold;  // after the caller's "2"
        const char* release;
        bool cts, flow;
    } cases[] = {
        {"cts", 0, "cts off\ncaller \"2\"\nawait 23 1 \"More: \"\ncaller \"NS\\r\"", "cts on",
         false, false},
        {"xoff", 2400, "caller \"2\"\nawait 23 1 \"More: \"\ncaller \"NS\\r\"\ncaller \"\\x13\"",
         "caller \"\\x11\"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        remote_caller(s, c.rate_bps);
        s.file("zark.dat", fixture::numbered_records(100));
        s.script(std::string(R"(
            await "any key"
            caller " "
            await 22 22 "Zark List Command? > "
        )") + c.hold +
                 R"(
            wait 2s
            key Alt-H
            key Alt-H
            await 24 4 "DTE Baud: "
            snap full
        )" + c.release +
                 R"(
            await 23 26 "Press <any key> to continue..."
            caller " "
            await 22 22 "Zark List Command? > "
            caller "q"
            await 22 22 "Quit to BBS? (Y/n) > "
            caller "\r"
        )");
        Result r = s.run_zark({"ZARK.CFG"});
        ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
        EXPECT_EQ(r.status, 0);
        expect_comm_page(r.snap("full"),
                         comm_page("16550A FIFO enabled", c.cts, true, c.flow, true), c.name);
        for (int i = 1; i <= 100; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "LAST%02d, JOHN", i);
            EXPECT_NE(r.caller_sent.find(name), std::string::npos) << name;
        }
    }
}

// ---- the caller's bytes are no sysop keys --------------------------------

// The status rows as a text, the current time (columns 69 to 73) left out.
std::string status_rows() {
    std::string rows;
    for (int r = 23; r <= 24; ++r)
        for (int c = 0; c < pc::SCREEN_COLS; ++c) {
            const pc::Cell& cell = pc::video_cells()[r * pc::SCREEN_COLS + c];
            bool clock = r == 23 && c >= 68 && c <= 72;
            rows.push_back(clock ? '.' : char(cell.ch));
            rows.push_back(char(cell.attr));
        }
    return rows;
}

// Whenever the door waits, the status rows must still be the caller page
// they were at the menu; the first change is reported on standard output.
std::string caller_page;
bool page_change_seen = false;

bool watch_status_rows(void*) {
    if (page_change_seen) return false;
    if (caller_page.empty()) {
        if (local_screen_shows("Zark List Command? > ")) caller_page = status_rows();
        return false;
    }
    if (status_rows() == caller_page) return false;
    page_change_seen = true;
    std::string now;
    for (size_t i = 0; i < caller_page.size(); i += 2) now.push_back(status_rows()[i]);
    std::printf("status rows changed at %llu ms: %s",
                (unsigned long long)(pc::now() / pc::NS_PER_MS), now.c_str());
    return false;
}

// Every byte value and the ESC sequences terminals send for function and
// Alt keys, typed as lines at a prompt of the door (the single entry's
// number, which ignores a number that names no entry); NUL with every scan
// code as the answer to a one-key question (ascending or descending). The
// flag and sysop-next keys are live: the drop file is PCBOARD.SYS.
TEST(CallerBytes, NoneReachTheSysopsHotKeys) {
    fixture::PcboardSys p;
    p.connect_speed = "2400";
    p.com_digit = '1';
    fixture::Config c;
    c.drop_path = "PCBOARD.SYS";
    const std::string drop = fixture::pcboard_sys(p);
    Scenario s;
    s.file("ZARK.CFG", fixture::config_record(c));
    s.file("PCBOARD.SYS", drop);
    shell_program(s);
    s.script(TO_MENU);

    auto round = [&s](const char* key, const char* prompt, const std::string& bytes) {
        s.caller(key);
        s.await(22, 22, prompt);
        s.caller(bytes);
        s.await(22, 22, "Zark List Command? > ");
    };
    for (int from = 0; from < 256; from += 16) {
        std::string line;
        for (int b = from; b < from + 16; ++b)
            if (b != 0x00 && b != 0x0D) line.push_back(char(b));
        round("3", "Enter Record Number > ", line + "\r");
    }
    const char* sequences[] = {
        "\x1b[11~", "\x1bOP",   "\x1b[13~", "\x1bOR",   "\x1b[14~", "\x1bOS",
        "\x1b[15~", "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[0q",
        "\x1bh",    "\x1bH",    "\x1bn",    "\x1bx",    "\x1bX",
    };
    std::string escapes;
    for (const char* seq : sequences) escapes += seq;
    round("3", "Enter Record Number > ", escapes + "\r");
    // NUL and a scan code are the caller's Enter; after NUL and 0Eh another
    // scan code follows. Ctrl-K and XOFF never reach the door as bytes, so
    // the scan code comes after them (XOFF's release is dropped as well).
    for (int scan = 0; scan < 256; ++scan) {
        std::string keys = std::string(1, '\0') + char(scan);
        if (scan == 0x0E || scan == 0x0B) keys += "\x3f";
        if (scan == 0x13) keys += "\x3f\x3f";
        round("7", "<A>scending or <D>", keys);
    }
    s.script(CALLER_QUITS);

    Result r = run_door(s, {"ZARK.CFG"}, [] { pc::add_idle_hook(watch_status_rows, nullptr); });
    ASSERT_EQ(r.ended, scenario::Ended::Exit) << r.dump();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.has_file("SHELLRAN.TXT"));
    EXPECT_EQ(r.caller_sent.find("Sysop"), std::string::npos);
    // The flags and the sysop-next letter the BBS reads back are as it wrote them.
    EXPECT_EQ(r.file("PCBOARD.SYS").substr(0, 9), drop.substr(0, 9));
}

}  // namespace
