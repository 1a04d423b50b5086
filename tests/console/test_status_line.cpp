// The status rows by drop-file kind, the communications page's line states,
// what a drawing leaves behind, and which keys are the sysop's.
#include <cstring>
#include <string>
#include <vector>

#include "tests/console/door_fixture.h"

using namespace door_test;

namespace {

constexpr uint8_t NODE = 0x0B;
constexpr uint8_t BAR = 0x70;
constexpr uint8_t BLINK = 0xF0;

uint8_t attr_at(int row, int col) { return pc::video_cell(row - 1, col - 1).attr; }
std::string text_at(int row, int col, int n) {
    return screen_row(row).substr(size_t(col - 1), size_t(n));
}

// A PCBOARD.SYS image kept for write-back, so every key and the letter live.
struct StatusTest : DoorTest {
    uint8_t image[160];
    void SetUp() override {
        DoorTest::SetUp();
        std::memset(image, ' ', sizeof image);
        std::memcpy(image, "-1 0 0 0", 8);
        DoorSession& s = door_session;
        s.drop_image = static_cast<uint8_t*>(std::malloc(sizeof image));
        std::memcpy(s.drop_image, image, sizeof image);
        s.drop_image_size = sizeof image;
        s.drop_closed = 0;
        s.drop_kind = DROP_PCBOARD;
        std::strcpy(s.node_text, "7");
        std::strcpy(s.connect_speed, "9600");
        std::strcpy(s.dte_speed, "38400");
        std::strcpy(s.caller_full_name, "JOE BLOW");
        std::strcpy(s.start_date_text, "01/02/91");
        std::strcpy(s.logon_time_text, "13:55");
        std::strcpy(s.security_text, "50");
        s.user.security_level = 90;
        door_program_name = "Door";
    }
    void TearDown() override {
        door_program_name = nullptr;
        DoorTest::TearDown();
    }
};

TEST_F(StatusTest, CallerPageFieldsByDropFileKind) {
    struct Case {
        const char* name;
        DropKind kind;
        int16_t old_layout, users_file, record, corrected;
        uint8_t node_attr;
        std::string row24, row25;
    } cases[] = {
        {"pcboard with users file", DROP_PCBOARD, 0, 1, 2, 1, NODE, "7 (9600E) JOE BLOW",
         "01/02/91  Sec=90          (A)(B)(P)"},
        {"pcboard", DROP_PCBOARD, 0, 0, 2, 0, NODE, "7 (9600) JOE BLOW",
         "01/02/91          (A)(B)(P)"},
        {"pcboard older layout", DROP_PCBOARD, 1, 1, 2, 0, BAR, "7 (9600) JOE BLOW",
         "01/02/91          (A)(B)(P)"},
        {"door.sys", DROP_DOORSYS, 0, 1, 2, 0, NODE, "7 (9600) JOE BLOW",
         "01/02/91  Sec=50          "},
        {"door32.sys", DROP_DOOR32, 0, 1, 2, 1, NODE, "7 (9600E) JOE BLOW",
         "01/02/91  Sec=50          "},
        {"callinfo.bbs", DROP_CALLINFO, 0, 0, 2, 0, NODE, "7 (9600) JOE BLOW",
         "01/02/91  Sec=50          "},
        {"dorinfo1.def, record 1", DROP_DORINFO, 0, 0, 1, 0, NODE, "7 (9600) SYSOP",
         "01/02/91  Sec=50          "},
        {"generic.sys", DROP_GENERIC, 0, 0, 2, 0, BAR, "7 JOE BLOW", "01/02/91          (A)(B)(P)"},
    };
    DoorSession& s = door_session;
    s.printer_on = s.page_bell = s.caller_alarm = 1;
    for (const Case& c : cases) {
        s.drop_kind = c.kind;
        s.pcb_old_layout = c.old_layout;
        s.read_users_file = c.users_file;
        s.user_record_number = c.record;
        s.error_corrected = c.corrected;
        door_status_show();
        std::string r24 = c.row24 + std::string(68 - c.row24.size(), ' ') + "14:00 13:55 ";
        std::string r25 = c.row25 + std::string(45 - c.row25.size(), ' ') + "ALT-H=Help";
        r25 += std::string(75 - r25.size(), ' ') + "Door ";
        EXPECT_EQ(screen_row(24), r24) << c.name;
        EXPECT_EQ(screen_row(25), r25) << c.name;
        EXPECT_EQ(attr_at(24, 1), c.node_attr) << c.name;
        EXPECT_EQ(attr_at(24, 3), BAR) << c.name;
        EXPECT_EQ(std::string(status_row_text[0]), r24.substr(2)) << c.name;
    }
}

TEST_F(StatusTest, CommunicationsPageShowsUartAndLineStates) {
    // The line states are read from the port as the page is drawn: the
    // caller's modem sets them, and reading them keeps DTR up.
    struct Case {
        const char* speed;
        uint16_t burst;
        bool cts, dcd, dsr;
        int16_t xoff;
        uint16_t overflows;
        const char* uart;
        const char* row24_states;
        const char* row25_states;
    } cases[] = {
        {"9600", 15, true, true, true, 0, 0, "16550A FIFO enabled", " CTS: 1 DCD: 1",
         " DSR: 1 DTR: 1"},
        {"2400", 1, false, false, true, 1, 3, "8250/16450", " CTS: 0 DCD: 0", " DSR: 1 DTR: 1"},
        {"Local", 15, true, false, false, 0, 0, "N/A", " CTS: 1 DCD: 0", " DSR: 0 DTR: 1"},
    };
    for (const Case& c : cases) {
        door_status_clear();
        std::strcpy(door_session.connect_speed, c.speed);
        com_state.tx_burst_size = c.burst;
        caller.set_cts(c.cts);
        caller.set_carrier(c.dcd);
        caller.set_dsr(c.dsr);
        com_state.xoff_received = c.xoff;
        com_state.tx_overflows = c.overflows;
        status_page = STATUS_COMM;
        door_status_line();
        status_drawing = 0;
        EXPECT_EQ(text_at(24, 1, 19), "7  DTE Baud: 38400 ") << c.speed;
        EXPECT_EQ(text_at(24, 20, 13), " ErrCorr: No ");
        EXPECT_EQ(text_at(25, 3, 11 + std::strlen(c.speed)), std::string(" Carrier : ") + c.speed);
        EXPECT_EQ(text_at(25, 20, 10 + std::strlen(c.uart)), std::string(" Uart   : ") + c.uart);
        EXPECT_EQ(text_at(24, 50, 14), c.row24_states);
        EXPECT_EQ(text_at(25, 50, 14), c.row25_states);
        EXPECT_EQ(text_at(25, 67, 4), c.xoff ? "FLOW" : "    ") << c.speed;
        EXPECT_EQ(text_at(24, 67, 11), c.overflows ? "TQUEUE FULL" : "           ") << c.speed;
        if (c.xoff) {
            EXPECT_EQ(attr_at(25, 67), BLINK);
        }
        if (c.overflows) {
            EXPECT_EQ(attr_at(24, 77), BLINK);
        }
        EXPECT_EQ(attr_at(24, 50), BAR);
        EXPECT_EQ(status_page, STATUS_COMM);
    }
}

// Drawing reaches the status rows and leaves the session's screen, cursor,
// attribute and scrolling window as they were.
TEST_F(StatusTest, DrawingLeavesTheSessionScreenAsItWas) {
    local_goto(1, 1);
    local_puts("top row");
    local_goto(23, 1);
    local_puts("last session row");
    local_goto(10, 5);
    local_attr = 0x0E;
    local_window_open();  // as a shell leaves it
    local_goto(10, 5);

    door_status_clear();
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
    EXPECT_EQ(screen_row(25), std::string(80, ' '));
    for (int c = 1; c <= 80; ++c) {
        EXPECT_EQ(attr_at(24, c), BAR) << c;
        EXPECT_EQ(attr_at(25, c), BAR) << c;
    }
    door_status_show();
    EXPECT_EQ(text_at(24, 1, 8), "7 (9600)");
    EXPECT_EQ(screen_row(1).substr(0, 7), "top row");
    EXPECT_EQ(screen_row(23).substr(0, 16), "last session row");
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 9);
    EXPECT_EQ(col, 4);
    EXPECT_EQ(local_attr, 0x0E);
    EXPECT_EQ(scroll_window.bottom_row, 22);
    EXPECT_EQ(status_drawing, 0);
}

TEST_F(StatusTest, NothingIsDrawnWithTheDisplayOffOrWhileDrawing) {
    door_status_clear();
    const std::string blank = screen_row(24);
    door_session.screen_display = 0;
    status_refresh = 1;
    door_status_show();
    EXPECT_EQ(screen_row(24), blank);
    EXPECT_EQ(status_refresh, 0);

    door_session.screen_display = 1;
    status_drawing = 1;
    status_refresh = 1;
    door_status_show();
    EXPECT_EQ(door_sysop_key(KEY_ALT_H), 1);
    EXPECT_EQ(screen_row(24), blank);
    EXPECT_EQ(status_refresh, 0);
    EXPECT_EQ(status_page, STATUS_CALLER);
}

TEST_F(StatusTest, ToggleFlagWritesTheDropImage) {
    EXPECT_EQ(door_toggle_flag(0, 2), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(door_session.drop_image), 8), "-1-1 0 0");
    EXPECT_EQ(door_toggle_flag(1, 2), 0);
    EXPECT_EQ(door_toggle_flag(5, 6), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(door_session.drop_image), 8), "-1 0 0 0");
    // An image too short for the offset keeps its bytes and still toggles.
    door_session.drop_image_size = 3;
    EXPECT_EQ(door_toggle_flag(0, 2), 1);
    EXPECT_EQ(door_session.drop_image[2], ' ');
}

TEST_F(StatusTest, FlagKeysToggleTheFlagsAndRedrawTheCallerPage) {
    struct Case {
        uint16_t key;
        int16_t DoorSession::*flag;
        size_t offset;
        const char* mark;
    } cases[] = {
        {KEY_F3, &DoorSession::printer_on, 2, "(P)"},
        {KEY_F4, &DoorSession::page_bell, 4, "(B)"},
        {KEY_F7, &DoorSession::caller_alarm, 6, "(A)"},
    };
    for (const Case& c : cases) {
        status_page = STATUS_HELP;
        EXPECT_EQ(door_sysop_key(c.key), 1);
        EXPECT_EQ(door_session.*c.flag, 1);
        EXPECT_EQ(door_session.drop_image[c.offset], '-');
        EXPECT_EQ(text_at(25, 19, 3), c.mark);
        EXPECT_EQ(status_page, STATUS_CALLER);
        EXPECT_EQ(door_sysop_key(c.key), 1);
        EXPECT_EQ(door_session.*c.flag, 0);
        EXPECT_EQ(door_session.drop_image[c.offset], ' ');
    }
}

TEST_F(StatusTest, WhichKeysAreTheSysopsByDropFileKind) {
    const uint16_t flag_keys[] = {KEY_F3, KEY_F4, KEY_F7, KEY_ALT_N, KEY_ALT_X};
    const uint16_t never[] = {0x3B00, 0x3C00, 0x4000, 0x4800, 0x1E00, 0x2C00, 0x8500};
    for (DropKind kind :
         {DROP_PCBOARD, DROP_DORINFO, DROP_GENERIC, DROP_DOORSYS, DROP_CALLINFO, DROP_DOOR32}) {
        door_session.drop_kind = kind;
        bool live = kind != DROP_DOORSYS && kind != DROP_CALLINFO && kind != DROP_DOOR32;
        for (uint16_t key : flag_keys)
            EXPECT_EQ(door_sysop_key(key), live ? 1 : 0) << kind << " " << key;
        for (uint16_t key : never) EXPECT_EQ(door_sysop_key(key), 0) << kind << " " << key;
        EXPECT_EQ(door_sysop_key(KEY_ALT_H), 1);
        EXPECT_EQ(door_sysop_key(KEY_F9), 1);
        EXPECT_EQ(door_sysop_key(KEY_F9), 1);
    }
    EXPECT_EQ(door_ending, 0);
    EXPECT_EQ(door_sysop_key(KEY_F8), 1);
    EXPECT_EQ(door_ending, 1);
    EXPECT_EQ(exit_reason, EXIT_SYSOP_RETURN);
}

TEST_F(StatusTest, SysopNextLetterOnlyForAnImageKeptForTheBbs) {
    door_status_show();
    EXPECT_EQ(door_sysop_key(KEY_ALT_X), 1);
    EXPECT_EQ(pc::video_cell(23, 73).ch, 'X');
    EXPECT_EQ(attr_at(24, 74), BLINK);
    EXPECT_EQ(door_sysop_key(KEY_ALT_N), 1);  // another letter replaces it
    EXPECT_EQ(door_session.drop_image[8], 'N');

    door_session.drop_closed = 1;  // a text drop file's buffer
    door_status_show();
    EXPECT_EQ(pc::video_cell(23, 73).ch, ' ');
    EXPECT_EQ(door_sysop_key(KEY_ALT_N), 1);
    EXPECT_EQ(door_session.drop_image[8], 'N');
    EXPECT_EQ(pc::video_cell(23, 73).ch, ' ');
}

// The caller's terminal can send any byte, and NUL with any scan code (its
// own function keys): none of it is a sysop key.
TEST_F(StatusTest, NoCallerByteSequenceReachesTheHotKeys) {
    door_status_show();
    const std::string row24 = screen_row(24), row25 = screen_row(25);
    std::string bytes;
    for (int b = 0; b < 256; ++b) {
        bytes.push_back(char(b));
        bytes.push_back('\0');
        bytes.push_back(char(b));
    }
    caller.type(bytes);
    while (caller.pending() || com_rx_count()) door_poll_key();
    EXPECT_EQ(door_ending, 0);
    EXPECT_EQ(exit_reason, 0);
    EXPECT_EQ(door_session.screen_display, 1);
    EXPECT_EQ(door_session.printer_on + door_session.page_bell + door_session.caller_alarm, 0);
    EXPECT_EQ(std::memcmp(door_session.drop_image, image, 9), 0);  // flags and letter
    EXPECT_EQ(status_page, STATUS_CALLER);
    EXPECT_EQ(screen_row(24).substr(0, 68), row24.substr(0, 68));
    EXPECT_EQ(screen_row(25), row25);
    EXPECT_EQ(sent.find("Sysop"), std::string::npos);
    EXPECT_EQ(pc::keyboard_count(), 0);
}

}  // namespace
