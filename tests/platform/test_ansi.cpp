// The ANSI console driver behind DOS display output: every sequence the door
// sends, the attributes SGR gives, clamping, what is dropped, and its BIOS
// calls passing through a hook on vector 10h.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/dos/ansi.h"
#include "door/platform/dos/dos.h"

namespace {

pc::VirtualClock ansi_clock{pc::DateTime{}};

struct Ansi : ::testing::Test {
    void SetUp() override {
        pc::cpu_reset();
        pc::clock_reset();
        pc::notice_reset();
        pc::set_clock(&ansi_clock);
        pc::set_vector(0x10, pc::bios_video_service);
        pc::set_vector(0x16, pc::bios_keyboard_service);
        pc::set_vector(0x21, pc::dos_service);
        pc::video_reset();
        pc::keyboard_reset();
        pc::dos_reset();
    }
};

void show(const std::string& s) {
    for (char c : s) pc::dos_display_char(uint8_t(c));
}

std::pair<int, int> cursor() {
    int r, c;
    pc::video_cursor(&r, &c);
    return {r, c};
}

std::string row_text(int row, int from, int to) {
    std::string s;
    for (int c = from; c <= to; ++c) s += char(pc::video_cell(row, c).ch);
    return s;
}

// Every cell blank with attribute 07h, except those listed.
bool screen_blank_except(std::initializer_list<std::pair<int, int>> keep) {
    for (int r = 0; r < pc::SCREEN_ROWS; ++r)
        for (int c = 0; c < pc::SCREEN_COLS; ++c) {
            bool kept = false;
            for (auto k : keep) kept |= k.first == r && k.second == c;
            pc::Cell cell = pc::video_cell(r, c);
            if (!kept && (cell.ch != ' ' || cell.attr != 0x07)) return false;
        }
    return true;
}

TEST_F(Ansi, SgrAttributes) {
    struct Case {
        const char* seq;
        uint8_t attr;
    } cases[] = {
        {"\x1b[1;33;41m", 0x4E},
        {"\x1b[0m", 0x07},
        {"\x1b[m", 0x07},
        {"\x1b[5;37;44m", 0x97},          // blink sets bit 7
        {"\x1b[1m\x1b[34;40;40m", 0x09},  // the door's index 1 keeps bold
        {"\x1b[1m\x1b[0;32;40m", 0x02},
        {"\x1b[1;30;40m", 0x08},
        {"\x1b[0;30;47m", 0x70},
        {"\x1b[0;31;47m", 0x74},
        {"\x1b[0;36;40m", 0x03},
        {"\x1b[0;35;40m", 0x05},
        {"\x1b[7m", 0x70},
        {"\x1b[1;31;44;7m", 0x49},  // reverse swaps the colours, bold stays
        {"\x1b[1;5;36m\x1b[22;25m", 0x03},
        {"\x1b[31;4;99m", 0x04},  // unknown codes are skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.seq));
        pc::ansi_reset();
        pc::video_reset();
        show(c.seq);
        show("X");
        EXPECT_EQ(pc::video_cell(0, 0).ch, 'X');
        EXPECT_EQ(pc::video_cell(0, 0).attr, c.attr);
        EXPECT_EQ(cursor(), std::make_pair(0, 1)) << "the sequence itself wrote nothing";
    }
}

// The door's 18 colour sequences, sent one after another as a session does:
// for 1 to 15 the attribute is the colour index itself; 0 is the driver's
// reset (07h), 16 and 17 are the colours on light grey; index 1 sent after a
// bold colour keeps the bold.
TEST_F(Ansi, DoorColourTableGivesItsAttributes) {
    struct Case {
        int index;
        const char* seq;
        uint8_t attr;
    } cases[] = {
        {0, "\x1b[0m", 0x07},        {1, "\x1b[34;40;40m", 0x01}, {2, "\x1b[0;32;40m", 0x02},
        {3, "\x1b[0;36;40m", 0x03},  {4, "\x1b[0;31;40m", 0x04},  {5, "\x1b[0;35;40m", 0x05},
        {6, "\x1b[0;33;40m", 0x06},  {7, "\x1b[0;37;40m", 0x07},  {8, "\x1b[1;30;40m", 0x08},
        {9, "\x1b[1;34;40m", 0x09},  {10, "\x1b[1;32;40m", 0x0A}, {11, "\x1b[1;36;40m", 0x0B},
        {12, "\x1b[1;31;40m", 0x0C}, {13, "\x1b[1;35;40m", 0x0D}, {14, "\x1b[1;33;40m", 0x0E},
        {15, "\x1b[1;37;40m", 0x0F}, {16, "\x1b[0;30;47m", 0x70}, {17, "\x1b[0;31;47m", 0x74},
        {15, "\x1b[1;37;40m", 0x0F}, {1, "\x1b[34;40;40m", 0x09},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " after the row above");
        show(c.seq);
        EXPECT_EQ(pc::ansi_attribute(), c.attr);
        show("X");
        int row, col;
        pc::video_cursor(&row, &col);
        EXPECT_EQ(pc::video_cell(row, col - 1).attr, c.attr);
    }
}

TEST_F(Ansi, CursorPositionAndMoves) {
    struct Case {
        const char* seq;
        int row, col;
    } cases[] = {
        {"\x1b[5;10H", 4, 9},
        {"\x1b[5;10f", 4, 9},
        {"\x1b[H", 0, 0},
        {"\x1b[;7H", 0, 6},
        {"\x1b[12H", 11, 0},
        {"\x1b[0;0H", 0, 0},
        {"\x1b[99;999H", 24, 79},
        {"\x1b[25;80H", 24, 79},
        {"\x1b[10;10H\x1b[3A", 6, 9},
        {"\x1b[10;10H\x1b[A", 8, 9},
        {"\x1b[10;10H\x1b[40A", 0, 9},
        {"\x1b[10;10H\x1b[40B", 24, 9},
        {"\x1b[10;10H\x1b[5C", 9, 14},
        {"\x1b[10;10H\x1b[200C", 9, 79},
        {"\x1b[10;10H\x1b[2D", 9, 7},
        {"\x1b[10;10H\x1b[20D", 9, 0},
        {"\x1b[3;4H\x1b[s\x1b[20;30H\x1b[u", 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.seq));
        pc::bios_set_cursor(12, 40);
        show(c.seq);
        EXPECT_EQ(cursor(), std::make_pair(c.row, c.col));
    }
    EXPECT_TRUE(screen_blank_except({}));
}

TEST_F(Ansi, EraseDisplayAndLine) {
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
        pc::bios_set_cursor(r, 0);
        pc::bios_write_char_attr('#', 0x07, pc::SCREEN_COLS);
    }
    show("\x1b[3;11H\x1b[K");
    EXPECT_EQ(row_text(2, 0, 11), "##########  ");
    show("\x1b[4;11H\x1b[1K");
    EXPECT_EQ(row_text(3, 0, 11), "           #");
    show("\x1b[5;11H\x1b[2K");
    EXPECT_EQ(row_text(4, 0, 79), std::string(80, ' '));
    EXPECT_EQ(cursor(), std::make_pair(4, 10)) << "erasing keeps the cursor";

    show("\x1b[1;44m\x1b[2J");
    EXPECT_EQ(cursor(), std::make_pair(0, 0));
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
        EXPECT_EQ(row_text(r, 0, 79), std::string(80, ' '));
        EXPECT_EQ(pc::video_cell(r, 40).attr, 0x1F) << "cleared with the current attribute";
    }
}

TEST_F(Ansi, PlainTextWrapsAndControlCodes) {
    show("\x1b[1;79Habc");
    EXPECT_EQ(row_text(0, 78, 79), "ab");
    EXPECT_EQ(pc::video_cell(1, 0).ch, 'c');
    EXPECT_EQ(cursor(), std::make_pair(1, 1));

    show("\r\n\tT");
    EXPECT_EQ(pc::video_cell(2, 8).ch, 'T') << "tab to the next multiple of 8";
    show("\bU\x07");
    EXPECT_EQ(pc::video_cell(2, 8).ch, 'U');
    EXPECT_EQ(pc::video_bell_count(), 1u);

    show("\x1b[=7l\x1b[4;80HVW");
    EXPECT_EQ(pc::video_cell(3, 79).ch, 'W') << "without wrap the last column is overwritten";
    EXPECT_EQ(cursor(), std::make_pair(3, 79));
    show("\x1b[=7h");

    // Text at the bottom scrolls the screen up.
    show("\x1b[25;1Hbottom\n");
    EXPECT_EQ(row_text(23, 0, 5), "bottom");
}

TEST_F(Ansi, DroppedSequences) {
    struct Case {
        const char* name;
        std::string seq;
    } cases[] = {
        {"unknown final", "\x1b[5z"},
        {"private mode other than wrap", "\x1b[?25h"},
        {"too many parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11;12H"},
        {"overlong digits", "\x1b[123456789;1H"},
        {"overlong sequence", "\x1b[" + std::string(60, '1') + "m"},
        {"intermediate byte", "\x1b[1 q"},
        {"misplaced marker", "\x1b[1?m"},
        {"ESC and a letter", "\x1bZ"},
        {"cursor report request", "\x1b[6n"},
        {"key reassignment", "\x1b[0;68;\"dir\";13p"},
        {"key reassignment, plain", "\x1b[65;66p"},
        {"cancelled by CAN", std::string("\x1b[31\x18", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::ansi_reset();
        pc::video_reset();
        pc::bios_set_cursor(5, 5);
        show(c.seq);
        show("A");
        EXPECT_EQ(pc::video_cell(5, 5).ch, 'A');
        EXPECT_EQ(pc::video_cell(5, 5).attr, 0x07);
        EXPECT_EQ(cursor(), std::make_pair(5, 6));
        EXPECT_TRUE(screen_blank_except({{5, 5}}));
        EXPECT_EQ(pc::keyboard_count(), 0) << "console text never types local keys";
    }
}

TEST_F(Ansi, ControlCodeBreaksASequenceAndActs) {
    pc::bios_set_cursor(5, 5);
    show("\x1b[31\rA");
    EXPECT_EQ(pc::video_cell(5, 0).ch, 'A');
    EXPECT_EQ(pc::video_cell(5, 0).attr, 0x07);
    show("\x1b\x1b[1;31mB");  // ESC ESC [: the second ESC starts the sequence
    EXPECT_EQ(pc::video_cell(5, 1).ch, 'B');
    EXPECT_EQ(pc::video_cell(5, 1).attr, 0x0C);
}

TEST_F(Ansi, WriteToHandleOneGoesThroughTheDriver) {
    const char text[] = "\x1b[2;3H\x1b[1;33;41mhi";
    uint16_t written = 0;
    ASSERT_EQ(pc::dos_write(pc::DOS_STDOUT, text, uint16_t(strlen(text)), &written), 0);
    EXPECT_EQ(written, strlen(text));
    EXPECT_EQ(row_text(1, 2, 3), "hi");
    EXPECT_EQ(pc::video_cell(1, 2).attr, 0x4E);
    ASSERT_EQ(pc::dos_write(pc::DOS_STDERR, "!", 1, &written), 0);
    EXPECT_EQ(pc::video_cell(1, 4).ch, '!');
}

// A filter like the door's video hook: scrolls stop above the status rows and
// cursor requests below the window are pulled up into it.
std::vector<std::string> ansi_hook_log;
pc::IntHandler ansi_chained = nullptr;

void status_row_filter(pc::Regs& r) {
    char buf[40];
    snprintf(buf, sizeof buf, "%02X %04X %04X", r.ah(), r.cx, r.dx);
    if (r.ah() == 0x06 || r.ah() == 0x02) ansi_hook_log.push_back(buf);
    if (r.ah() == 0x06 && r.dh() >= 22) r.set_dh(22);
    if (r.ah() == 0x02 && r.dh() > 22) r.set_dh(22);
    ansi_chained(r);
}

TEST_F(Ansi, RequestsPassThroughAHookOnVector10h) {
    pc::bios_set_cursor(23, 0);
    pc::bios_write_char_attr('S', 0x70, 160);  // the two status rows
    ansi_chained = pc::vector(0x10);
    pc::set_vector(0x10, status_row_filter);

    show("\x1b[2J");
    ASSERT_EQ(ansi_hook_log.size(), 2u);
    EXPECT_EQ(ansi_hook_log[0], "06 0000 184F") << "the clear asks for the whole screen";
    EXPECT_EQ(ansi_hook_log[1], "02 0000 0000");
    EXPECT_EQ(pc::video_cell(23, 0).ch, 'S') << "and the filter kept the status rows";
    EXPECT_EQ(pc::video_cell(24, 79).ch, 'S');

    ansi_hook_log.clear();
    show("\x1b[25;1H");
    ASSERT_EQ(ansi_hook_log.size(), 1u);
    EXPECT_EQ(ansi_hook_log[0], "02 0000 1800");
    EXPECT_EQ(cursor(), std::make_pair(22, 0));
    pc::set_vector(0x10, ansi_chained);
}

}  // namespace
