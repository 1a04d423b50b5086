// BIOS video: teletype, scrolls, character writes, cursor, and the teletype's
// own cursor moves and scrolls passing through a hook on vector 10h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"

namespace {

pc::VirtualClock video_clock{pc::DateTime{}};

struct Video : ::testing::Test {
    void SetUp() override {
        pc::cpu_reset();
        pc::clock_reset();
        pc::notice_reset();
        pc::set_clock(&video_clock);
        pc::set_vector(0x10, pc::bios_video_service);
        pc::video_reset();
    }
};

std::string row_text(int row, int from = 0, int to = pc::SCREEN_COLS - 1) {
    std::string s;
    for (int c = from; c <= to; ++c) s += char(pc::video_cell(row, c).ch);
    return s;
}

void put_row_labels() {
    // Row r gets 'A'+r in column 0 with attribute r+1, everything else blank.
    for (int r = 0; r < pc::SCREEN_ROWS; ++r) {
        pc::bios_set_cursor(r, 0);
        pc::bios_write_char_attr(uint8_t('A' + r), uint8_t(r + 1), 1);
    }
}

std::pair<int, int> cursor() {
    int r, c;
    pc::video_cursor(&r, &c);
    return {r, c};
}

TEST_F(Video, TeletypeControlCodes) {
    pc::bios_set_cursor(3, 5);
    pc::bios_write_char_attr('x', 0x1E, 3);  // cells 5..7 carry attribute 1Eh
    pc::bios_teletype('a');
    EXPECT_EQ(pc::video_cell(3, 5).ch, 'a');
    EXPECT_EQ(pc::video_cell(3, 5).attr, 0x1E) << "teletype keeps the cell's attribute";
    EXPECT_EQ(cursor(), std::make_pair(3, 6));

    pc::bios_teletype('\b');
    EXPECT_EQ(cursor(), std::make_pair(3, 5));
    EXPECT_EQ(pc::video_cell(3, 5).ch, 'a') << "backspace does not erase";

    uint32_t bells = pc::video_bell_count();
    pc::bios_teletype(0x07);
    EXPECT_EQ(pc::video_bell_count(), bells + 1);
    EXPECT_EQ(pc::video_cell(3, 5).ch, 'a');
    EXPECT_EQ(cursor(), std::make_pair(3, 5));

    pc::bios_teletype('\n');
    EXPECT_EQ(cursor(), std::make_pair(4, 5)) << "LF keeps the column";
    pc::bios_teletype('\r');
    EXPECT_EQ(cursor(), std::make_pair(4, 0));
    pc::bios_teletype('\b');
    EXPECT_EQ(cursor(), std::make_pair(4, 0)) << "backspace stops at column 0";

    pc::bios_teletype(0x1B);  // other control codes show as glyphs
    EXPECT_EQ(pc::video_cell(4, 0).ch, 0x1B);
}

TEST_F(Video, TeletypeWrapsAtColumn80AndScrollsAtTheBottom) {
    put_row_labels();
    pc::bios_set_cursor(10, 79);
    pc::bios_teletype('z');
    EXPECT_EQ(pc::video_cell(10, 79).ch, 'z');
    EXPECT_EQ(cursor(), std::make_pair(11, 0));

    pc::bios_set_cursor(24, 0);
    pc::bios_teletype('\n');
    EXPECT_EQ(cursor(), std::make_pair(24, 0)) << "the cursor keeps the bottom row";
    EXPECT_EQ(pc::video_cell(0, 0).ch, 'B');
    EXPECT_EQ(pc::video_cell(23, 0).ch, 'Y');
    EXPECT_EQ(pc::video_cell(24, 0).ch, ' ');
    EXPECT_EQ(pc::video_cell(24, 0).attr, 25) << "the new line takes the attribute at the cursor";

    // Wrap in the bottom-right corner: scroll, then column 0 of the last row.
    pc::bios_set_cursor(24, 79);
    pc::bios_teletype('q');
    EXPECT_EQ(cursor(), std::make_pair(24, 0));
    EXPECT_EQ(pc::video_cell(23, 79).ch, 'q');
}

struct ScrollCase {
    const char* name;
    bool up;
    int lines, top, left, bottom, right;
    std::vector<std::string> rows;  // column 0..2 of rows 0..5 afterwards
};

TEST_F(Video, ScrollWindows) {
    const ScrollCase cases[] = {
        {"up one in rows 1-4, columns 0-1", true, 1, 1, 0, 4, 1, {"A", "C", "D", "E", "  ", "F"}},
        {"zero lines clears rows 1-4", true, 0, 1, 0, 4, 79, {"A", " ", " ", " ", " ", "F"}},
        {"down two in rows 1-4", false, 2, 1, 0, 4, 79, {"A", " ", " ", "B", "C", "F"}},
        {"more lines than the window clears it",
         true,
         9,
         2,
         0,
         3,
         79,
         {"A", "B", " ", " ", "E", "F"}},
        {"window past the screen is cut to it",
         true,
         1,
         0,
         0,
         200,
         200,
         {"B", "C", "D", "E", "F", "G"}},
        {"inverted window does nothing", true, 1, 4, 0, 2, 79, {"A", "B", "C", "D", "E", "F"}},
    };
    for (const ScrollCase& c : cases) {
        SCOPED_TRACE(c.name);
        pc::video_reset();
        put_row_labels();
        if (c.up)
            pc::bios_scroll_up(c.lines, 0x4F, c.top, c.left, c.bottom, c.right);
        else
            pc::bios_scroll_down(c.lines, 0x4F, c.top, c.left, c.bottom, c.right);
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(row_text(r, 0, int(c.rows[r].size()) - 1), c.rows[r]) << "row " << r;
    }
    // The blank lines take the fill attribute, and only inside the window.
    pc::video_reset();
    put_row_labels();
    pc::bios_scroll_up(1, 0x4F, 1, 0, 4, 1);
    EXPECT_EQ(pc::video_cell(4, 1).attr, 0x4F);
    EXPECT_EQ(pc::video_cell(4, 2).attr, 0x07);
    EXPECT_EQ(pc::video_cell(1, 0).attr, 3) << "moved cells keep their attribute";
}

TEST_F(Video, WriteCharAttrReadAndCursor) {
    pc::bios_set_cursor(2, 78);
    pc::bios_write_char_attr('#', 0x2A, 4);
    EXPECT_EQ(cursor(), std::make_pair(2, 78)) << "09h does not move the cursor";
    EXPECT_EQ(row_text(2, 78, 79), "##");
    EXPECT_EQ(row_text(3, 0, 2), "## ") << "the count runs on into the next row";
    EXPECT_EQ(pc::video_cell(3, 1).attr, 0x2A);

    pc::bios_set_cursor(24, 79);
    pc::bios_write_char_attr('!', 0x07, 50);  // must stop at the end of the page
    EXPECT_EQ(pc::video_cell(24, 79).ch, '!');

    pc::bios_set_cursor(2, 79);
    uint8_t ch = 0, attr = 0;
    pc::bios_read_char_attr(&ch, &attr);
    EXPECT_EQ(ch, '#');
    EXPECT_EQ(attr, 0x2A);

    pc::Regs r;
    r.ax = 0x0300;
    pc::int86(0x10, r);
    EXPECT_EQ(r.dx, 0x024F);
    EXPECT_EQ(r.cx, 0x0607);

    pc::bios_set_cursor(30, 90);  // kept on the page
    EXPECT_EQ(cursor(), std::make_pair(24, 79));
}

TEST_F(Video, GenerationMovesWithCellsAndCursor) {
    uint32_t g = pc::video_generation();
    pc::bios_set_cursor(1, 1);
    EXPECT_NE(pc::video_generation(), g);
    g = pc::video_generation();
    pc::bios_write_char_attr('a', 7, 1);
    EXPECT_NE(pc::video_generation(), g);
    g = pc::video_generation();
    uint8_t ch, attr;
    pc::bios_read_char_attr(&ch, &attr);
    EXPECT_EQ(pc::video_generation(), g) << "reading changes nothing";
}

// A filter like the door's: scrolls stop above row 23, cursor requests below
// the window are pulled up into it.
std::vector<std::string> hook_log;
pc::IntHandler chained = nullptr;

void confining_filter(pc::Regs& r) {
    char buf[32];
    snprintf(buf, sizeof buf, "%02X %04X", r.ah(), r.dx);
    hook_log.push_back(buf);
    if (r.ah() == 0x06 && r.dh() >= 22) r.set_dh(22);
    if (r.ah() == 0x02 && r.dh() > 22) r.set_dh(22);
    chained(r);
}

TEST_F(Video, TeletypeMovesAndScrollsThroughTheVector) {
    put_row_labels();
    pc::bios_set_cursor(24, 0);
    chained = pc::vector(0x10);
    pc::set_vector(0x10, confining_filter);
    hook_log.clear();

    pc::bios_teletype('\n');  // bottom of the screen: the scroll is asked through int 10h
    ASSERT_GE(hook_log.size(), 2u);
    EXPECT_EQ(hook_log[1], "06 184F");
    EXPECT_EQ(pc::video_cell(0, 0).ch, 'B');
    EXPECT_EQ(pc::video_cell(22, 0).ch, ' ') << "the filter confined the scroll";
    EXPECT_EQ(pc::video_cell(23, 0).ch, 'X') << "status rows untouched";
    EXPECT_EQ(pc::video_cell(24, 0).ch, 'Y');

    pc::bios_set_cursor(22, 79);
    hook_log.clear();
    pc::bios_teletype('w');  // the wrap's cursor move goes through the hook
    ASSERT_EQ(hook_log.size(), 2u);
    EXPECT_EQ(hook_log[1], "02 1700");
    EXPECT_EQ(cursor(), std::make_pair(22, 0));
    pc::set_vector(0x10, chained);
}

}  // namespace
