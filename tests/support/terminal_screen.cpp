#include "tests/support/terminal_screen.h"

#include <vterm.h>

#include "door/platform/host/cp437.h"

namespace scenario {

namespace {

// The door sends code page 437; the emulator is given the same glyphs in
// UTF-8. Control bytes stay controls.
std::string to_utf8(const std::string& sent) {
    std::string out;
    for (unsigned char b : sent) {
        if (b < 0x80)
            out.push_back(char(b));
        else
            pc::host::append_utf8(out, pc::host::cp437_glyph(b));
    }
    return out;
}

// ANSI colour numbers (red 1, blue 4) to the PC's attribute bits (blue 1,
// red 4); the bright eight keep their order above them.
int colour_index(const VTermColor& c, int fallback) {
    static const int PC_ORDER[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    if (!VTERM_COLOR_IS_INDEXED(&c)) return fallback;
    int i = c.indexed.idx;
    return i < 16 ? PC_ORDER[i & 7] | (i & 8) : fallback;
}

}  // namespace

Screen terminal_screen(const std::string& sent) {
    Screen s;
    VTerm* vt = vterm_new(ROWS, COLS);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    std::string text = to_utf8(sent);
    vterm_input_write(vt, text.data(), text.size());
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLS; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            uint32_t cp = cell.chars[0];
            int byte = cp ? pc::host::unicode_to_cp437(cp) : ' ';
            s.ch[r][c] = uint8_t(byte < 0 ? '?' : byte);
            int fg = colour_index(cell.fg, 7);
            int bg = colour_index(cell.bg, 0);
            if (cell.attrs.bold && fg < 8) fg += 8;
            s.attr[r][c] = uint8_t((fg & 0x0F) | (bg & 0x07) << 4);
        }
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    s.cursor_row = pos.row + 1;
    s.cursor_col = pos.col + 1;
    vterm_free(vt);
    return s;
}

}  // namespace scenario
