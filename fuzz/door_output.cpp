// The door's output operations with arbitrary texts, colours, positions and
// counts, with the status line on rows 24 and 25: nothing the session draws
// moves or overwrites those two rows, the cursor stays in the session's
// rows, a switched-off local display stays untouched, and the caller gets
// plain texts exactly as given.
#define FUZZ_TARGET_NAME "door_output"
#include <cstring>
#include <string>

#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/core/door_session.h"
#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/video.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

constexpr int STATUS_FIRST_ROW = 23;  // 0-based: rows 24 and 25

struct Screen {
    pc::Cell cells[pc::SCREEN_ROWS * pc::SCREEN_COLS];
    int row, col;
};

Screen screen_now() {
    Screen s;
    std::memcpy(s.cells, pc::video_cells(), sizeof s.cells);
    pc::video_cursor(&s.row, &s.col);
    return s;
}

bool same_cells(const Screen& a, const Screen& b, int from_row, int to_row) {
    for (int i = from_row * pc::SCREEN_COLS; i < to_row * pc::SCREEN_COLS; ++i)
        if (a.cells[i].ch != b.cells[i].ch || a.cells[i].attr != b.cells[i].attr) return false;
    return true;
}

}  // namespace

void check_door_output(const uint8_t* data, size_t size) {
    Input in(data, size);
    begin_input();
    start_runtime(false);
    door_status_show();
    const Screen with_status = screen_now();

    DoorSession& s = door_session;
    for (size_t step = 0; !in.empty(); ++step) {
        const uint8_t op = in.byte();
        const Screen before = screen_now();
        const std::string label =
            "step " + std::to_string(step) + ", operation " + std::to_string(op % 12);
        line_sent().clear();
        bool plain = false;  // the caller gets `text` exactly
        std::string text;
        switch (op % 12) {
        case 0:
            text = in.text(200);
            door_puts(text.c_str());
            plain = true;
            break;
        case 1:
            text = in.text(200);
            door_puts_ansi(text.c_str());
            plain = true;
            break;
        case 2:
            text = std::string(1, char(in.byte()));
            door_putc(uint8_t(text[0]));
            plain = true;
            break;
        case 3:
            door_set_color(in.i16());
            break;
        case 4: {
            int16_t r = in.i16();
            door_goto_xy(r, in.i16());
            break;
        }
        case 5:
            door_clear_screen();
            break;
        case 6:
            door_clear_eol();
            break;
        case 7:
            door_erase_chars(int16_t(int8_t(in.byte())));
            break;
        case 8:
            text = in.text(200);
            door_printf("%s", text.c_str());
            break;
        case 9:
            door_newline();
            break;
        case 10:
            text = in.text(200);
            local_puts_console(text.c_str());
            break;
        case 11: {
            const uint8_t flags = in.byte();
            s.screen_display = flags & 1;
            s.ansi_enabled = (flags >> 1) & 1;
            s.ansi_screen = (flags >> 2) & 1;
            break;
        }
        }
        const Screen after = screen_now();
        FUZZ_CHECK(same_cells(after, with_status, STATUS_FIRST_ROW, pc::SCREEN_ROWS),
                   "rows 24 and 25 keep the status line, " + label);
        FUZZ_CHECK(after.row >= 0 && after.row <= scroll_window.bottom_row && after.col >= 0 &&
                       after.col < pc::SCREEN_COLS,
                   "the cursor stays in the session's rows, " + label);
        FUZZ_CHECK(pc::keyboard_count() == 0, "output never types a key, " + label);
        if (!s.screen_display && op % 12 != 10) {
            FUZZ_CHECK(same_cells(after, before, 0, pc::SCREEN_ROWS) && after.row == before.row &&
                           after.col == before.col,
                       "a switched-off local display is left alone, " + label);
        }
        if (plain) {
            FUZZ_CHECK(line_sent() == text, "the caller gets the text as given, " + label);
        }
    }
    end_input();
}

}  // namespace zark_fuzz
