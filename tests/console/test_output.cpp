#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "door/platform/dos/ansi.h"
#include "tests/console/door_fixture.h"

using namespace door_test;

namespace {

struct ColorCase {
    int16_t ansi_enabled;
    int16_t index;
    const char* sent;
    uint8_t attr;
    uint8_t driver_attr;  // the local ANSI driver's, which starts at 0x4E
};

TEST_F(DoorTest, ColorIndexSelectsSequenceAndLocalAttribute) {
    const ColorCase cases[] = {
        {1, 0, "\x1b[0m", 0x00, 0x07},
        {1, 1, "\x1b[34;40;40m", 0x01, 0x09},  // bold kept
        {1, 14, "\x1b[1;33;40m", 0x0E, 0x0E},
        {1, 17, "\x1b[0;31;47m", 0x11, 0x74},
        {1, 18, "\x1b[0;37;40m", 0x07, 0x07},
        {1, -1, "\x1b[0;37;40m", 0x07, 0x07},
        // No colour for the caller; the default still reaches the local screen.
        {0, 14, "", 0x07, 0x07},
    };
    for (const ColorCase& c : cases) {
        door_session.ansi_enabled = c.ansi_enabled;
        local_puts_console("\x1b[1;33;44m");
        local_attr = 0x0F;
        sent.clear();
        door_set_color(c.index);
        EXPECT_EQ(sent, c.sent) << "index " << c.index << " ansi " << c.ansi_enabled;
        EXPECT_EQ(local_attr, c.attr) << "index " << c.index << " ansi " << c.ansi_enabled;
        EXPECT_EQ(pc::ansi_attribute(), c.driver_attr)
            << "index " << c.index << " ansi " << c.ansi_enabled;
    }
}

TEST_F(DoorTest, ColorZeroWritesLaterTextBlackOnBlack) {
    local_goto(5, 1);
    door_set_color(0);
    door_puts("ab");
    EXPECT_EQ(pc::video_cell(4, 0).ch, 'a');
    EXPECT_EQ(pc::video_cell(4, 0).attr, 0x00);
    EXPECT_EQ(pc::video_cell(4, 1).attr, 0x00);
}

TEST_F(DoorTest, GotoSendsOnlyPositionsOnTheScreen) {
    struct Case {
        int16_t row, col;
        const char* sent;
    } cases[] = {
        {25, 80, "\x1b[25;80H"},
        {1, 1, "\x1b[1;1H"},
        {9, 10, "\x1b[9;10H"},
        {0, 5, ""},
        {3, 81, ""},
        {26, 1, ""},
        {3, 0, ""},
        {-1, -1, ""},
    };
    for (const Case& c : cases) {
        sent.clear();
        door_goto_xy(c.row, c.col);
        EXPECT_EQ(sent, c.sent) << c.row << "," << c.col;
    }
}

TEST_F(DoorTest, PlainCallerGetsFormFeedAndNoScreenControl) {
    door_session.ansi_screen = 0;
    door_clear_screen();
    EXPECT_EQ(sent, "\x0c");
    sent.clear();
    door_clear_eol();
    door_goto_xy(3, 3);
    EXPECT_EQ(sent, "");
}

TEST_F(DoorTest, AnsiCallerGetsScreenControl) {
    door_clear_screen();
    door_clear_eol();
    EXPECT_EQ(sent, "\x1b[2J\x1b[H\x1b[K");  // homed: not every terminal does it itself
}

TEST_F(DoorTest, ClearScreenDoesNothingWhenEnding) {
    local_goto(3, 1);
    door_puts("keep");
    sent.clear();
    door_ending = 1;
    door_clear_screen();
    door_session.ansi_screen = 0;
    door_clear_screen();
    EXPECT_EQ(sent, "");
    EXPECT_EQ(screen_row(3).substr(0, 4), "keep");
}

TEST_F(DoorTest, EraseSendsOneTripletPerCharacter) {
    door_erase_chars(0);
    door_erase_chars(-3);
    EXPECT_EQ(sent, "");
    door_erase_chars(2);
    EXPECT_EQ(sent, "\b \b\b \b");
}

TEST_F(DoorTest, PrintfStopsAtEightyOneCharacters) {
    std::string long_text(120, 'x');
    door_printf("%s%d", long_text.c_str(), 42);
    EXPECT_EQ(sent, std::string(81, 'x'));
    sent.clear();
    door_printf("%d-%s", 7, "ok");
    EXPECT_EQ(sent, "7-ok");
}

// The views' own forms ("%.*s", "%d", text without a conversion) are
// written without vsnprintf: each must still come out as it writes them.
// What the standard formatted print makes of a call in the 82 bytes.
__attribute__((format(printf, 1, 2))) std::string standard_print(const char* format, ...) {
    char out[82];
    va_list args;
    va_start(args, format);
    vsnprintf(out, sizeof out, format, args);
    va_end(args);
    return out;
}

#define EXPECT_PRINTED_AS_STANDARD(...)                               \
    do {                                                              \
        sent.clear();                                                 \
        door_printf(__VA_ARGS__);                                     \
        EXPECT_EQ(sent, standard_print(__VA_ARGS__)) << #__VA_ARGS__; \
    } while (0)

TEST_F(DoorTest, PrintfViewFormsMatchTheStandardFormattedPrint) {
    const std::string long_text(120, 'y');
    const char* volatile null_text = nullptr;      // unseen by the format checks
    EXPECT_PRINTED_AS_STANDARD("%.*s", 10, "ab");  // the field ends before its width
    EXPECT_PRINTED_AS_STANDARD("%.*s", 3, "abcdef");
    EXPECT_PRINTED_AS_STANDARD("%.*s", 0, "abc");
    EXPECT_PRINTED_AS_STANDARD("%.*s", -1, "abc");  // no width: the whole text
    EXPECT_PRINTED_AS_STANDARD("%.*s", 200, long_text.c_str());
    EXPECT_PRINTED_AS_STANDARD("%.*s", 8, null_text);
    EXPECT_PRINTED_AS_STANDARD("%d", INT32_MIN);
    EXPECT_PRINTED_AS_STANDARD("%d", 0);
    EXPECT_PRINTED_AS_STANDARD("Record No.  ");
    EXPECT_PRINTED_AS_STANDARD(
        "0123456789012345678901234567890123456789"
        "0123456789012345678901234567890123456789ABCDEFGH");
    EXPECT_PRINTED_AS_STANDARD("100%%");
}

TEST_F(DoorTest, PutsListAndNewline) {
    door_puts_list("a", "bc", "", "d", nullptr);
    door_newline();
    EXPECT_EQ(sent, "abcd\r\n");
}

TEST_F(DoorTest, AfterCarrierLossOnlyTheLocalCopyIsWritten) {
    carrier_lost = 1;
    local_goto(2, 1);
    door_puts("abc");
    door_putc('d');
    door_puts_ansi("\x1b[K");
    door_set_color(3);
    EXPECT_EQ(screen_row(2).substr(0, 4), "abcd");
    door_clear_screen();
    door_session.ansi_screen = 0;
    door_clear_screen();
    EXPECT_EQ(sent, "");
}

TEST_F(DoorTest, WithScreenDisplayOffTheLocalScreenStaysAsItIs) {
    local_goto(10, 5);
    local_puts("mark");
    local_goto(10, 5);
    std::string before = screen_text();
    door_session.screen_display = 0;
    door_puts("text\r\nmore\r\n");
    door_putc('x');
    door_puts_ansi("\x1b[2J\x1b[1;1Hansi");
    door_set_color(12);
    door_goto_xy(1, 1);
    door_clear_screen();
    door_session.ansi_screen = 0;
    door_clear_screen();
    door_session.ansi_enabled = 0;
    door_set_color(4);
    EXPECT_EQ(screen_text(), before);
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 9);
    EXPECT_EQ(col, 4);
    EXPECT_NE(sent, "");  // the caller still got everything
}

TEST_F(DoorTest, PrintableCharacterUsesLocalAttributeAndAdvances) {
    local_goto(4, 79);
    local_attr = 0x1E;
    local_puts("ab");
    EXPECT_EQ(pc::video_cell(3, 78).ch, 'a');
    EXPECT_EQ(pc::video_cell(3, 78).attr, 0x1E);
    EXPECT_EQ(pc::video_cell(3, 79).ch, 'b');
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 4);  // wrapped to the next line, column 1
    EXPECT_EQ(col, 0);
}

TEST_F(DoorTest, ControlCodesGoToTeletype) {
    local_goto(6, 10);
    local_puts("ab\bc\r\x1b");
    EXPECT_EQ(screen_row(6).substr(9, 2), "ac");
    EXPECT_EQ(pc::video_cell(5, 0).ch, 0x1B);  // ESC shows as its glyph
    uint32_t bells = pc::video_bell_count();
    local_putc(0x07);
    EXPECT_EQ(pc::video_bell_count(), bells + 1);
}

TEST_F(DoorTest, StatusDrawingWrapsColumnEightyToRowTwentyFive) {
    local_window_open();
    status_drawing = 1;
    local_goto(24, 80);
    local_putc('z');
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(pc::video_cell(23, 79).ch, 'z');
    status_drawing = 0;
    local_window_close();
    EXPECT_EQ(scroll_window.bottom_row, 22);
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 22);
}

// Fills rows 1 to 25 with their own letter, so scrolling shows.
void paint_rows() {
    local_window_open();
    for (int r = 1; r <= 25; ++r) {
        local_goto(r, 1);
        pc::bios_write_char_attr(uint8_t('A' + r - 1), 0x07, 80);
    }
    local_window_close();
}

TEST_F(DoorTest, EightyFirstCharacterScrollsOnlyTheSessionRows) {
    paint_rows();
    local_goto(23, 1);
    std::string text(80, 'x');
    text += "y";
    door_puts(text.c_str());
    EXPECT_EQ(screen_row(1), std::string(80, 'B'));
    EXPECT_EQ(screen_row(21), std::string(80, 'V'));
    EXPECT_EQ(screen_row(22), std::string(80, 'x'));
    EXPECT_EQ(screen_row(23), "y" + std::string(79, ' '));
    EXPECT_EQ(screen_row(24), std::string(80, 'X'));
    EXPECT_EQ(screen_row(25), std::string(80, 'Y'));
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 22);
    EXPECT_EQ(col, 1);
}

TEST_F(DoorTest, CursorRequestBelowWindowScrollsOnceForARun) {
    paint_rows();
    pc::bios_set_cursor(24, 4);  // row 25, as an ANSI driver would ask
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 22);
    EXPECT_EQ(col, 4);
    EXPECT_EQ(screen_row(1), std::string(80, 'B'));
    EXPECT_EQ(screen_row(23), std::string(80, ' '));
    pc::bios_set_cursor(24, 7);
    EXPECT_EQ(screen_row(1), std::string(80, 'B'));  // no second scroll
    EXPECT_EQ(screen_row(22), std::string(80, 'W'));
    EXPECT_EQ(screen_row(24), std::string(80, 'X'));
    EXPECT_EQ(screen_row(25), std::string(80, 'Y'));
    pc::bios_set_cursor(23, 0);  // another row below: scrolls again
    EXPECT_EQ(screen_row(1), std::string(80, 'C'));
}

TEST_F(DoorTest, ScrollRequestsStopAboveTheStatusRows) {
    paint_rows();
    pc::bios_scroll_up(0, 0x07, 0, 0, 24, 79);  // a whole-screen clear
    EXPECT_EQ(screen_row(23), std::string(80, ' '));
    EXPECT_EQ(screen_row(24), std::string(80, 'X'));
    EXPECT_EQ(screen_row(25), std::string(80, 'Y'));
}

TEST_F(DoorTest, WriteWithAttributeByAnyoneSetsLocalAttribute) {
    local_goto(2, 2);
    pc::bios_write_char_attr('q', 0x4F, 1);
    EXPECT_EQ(local_attr, 0x4F);
}

TEST_F(DoorTest, LineFeedsAtTheBottomThroughDosScrollTheWindow) {
    paint_rows();
    local_goto(23, 1);
    local_puts_console("one\r\ntwo");
    uint16_t written = 0;
    const char more[] = "\r\nthree";
    EXPECT_EQ(pc::dos_write(pc::DOS_STDOUT, more, uint16_t(sizeof more - 1), &written), 0);
    EXPECT_EQ(written, sizeof more - 1);
    EXPECT_EQ(screen_row(21).substr(0, 3), "one");
    EXPECT_EQ(screen_row(22).substr(0, 3), "two");
    EXPECT_EQ(screen_row(23).substr(0, 5), "three");
    EXPECT_EQ(screen_row(24), std::string(80, 'X'));
    EXPECT_EQ(screen_row(25), std::string(80, 'Y'));
}

TEST_F(DoorTest, LocalClearBlanksEverythingAndAsksForTheStatusLine) {
    paint_rows();
    status_refresh = 0;
    local_clear();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(screen_row(r), std::string(80, ' ')) << r;
    EXPECT_EQ(status_refresh, 1);
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
}

TEST_F(DoorTest, ClosingTheWindowTakesTheCursorsRow) {
    local_window_open();
    local_goto(25, 9);
    local_window_close();
    int row = 0, col = 0;
    pc::video_cursor(&row, &col);
    EXPECT_EQ(row, 22);
    EXPECT_EQ(col, 8);
    EXPECT_EQ(scroll_window.bottom_row, 22);
}

}  // namespace
