#include "door/platform/host/console_render.h"

#include <cstring>

#include "door/platform/host/cp437.h"

namespace pc::host {
namespace {

// PC colour number -> ANSI colour number.
constexpr int PC_TO_ANSI[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_cup(std::string& out, int row, int col) {
    out += "\x1b[";
    out += std::to_string(row + 1);
    out += ';';
    out += std::to_string(col + 1);
    out += 'H';
}

// Rewriting a few unchanged cells is shorter than a cursor move around them.
constexpr int SHORT_GAP = 4;

bool changed_soon(const RenderShadow& shadow, const uint8_t* cells, int row, int col, int cols) {
    for (int c = col + 1; c < cols && c <= col + SHORT_GAP; ++c) {
        int i = (row * SCREEN_COLS + c) * 2;
        if (cells[i] != shadow.cells[i] || cells[i + 1] != shadow.cells[i + 1]) return true;
    }
    return false;
}

}  // namespace

std::string sgr_for_attr(uint8_t attr) {
    int fg = attr & 0x07, bright = attr & 0x08, bg = (attr >> 4) & 0x07, blink = attr & 0x80;
    std::string s = "\x1b[0;";
    s += std::to_string((bright ? 90 : 30) + PC_TO_ANSI[fg]);
    s += ';';
    s += std::to_string(40 + PC_TO_ANSI[bg]);
    if (blink) s += ";5";
    s += 'm';
    return s;
}

bool render_frame(RenderShadow& shadow, const uint8_t* cells, int cursor_row, int cursor_col,
                  int term_rows, int term_cols, std::string& out, TerminalCharset charset) {
    int rows = term_rows < SCREEN_ROWS ? term_rows : SCREEN_ROWS;
    int cols = term_cols < SCREEN_COLS ? term_cols : SCREEN_COLS;
    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    bool full = !shadow.valid;
    bool cursor_moved = full || cursor_row != shadow.cursor_row || cursor_col != shadow.cursor_col;
    bool cells_changed = full || std::memcmp(shadow.cells, cells, sizeof shadow.cells) != 0;
    if (!cells_changed && !cursor_moved) return false;

    out += "\x1b[?25l";  // no cursor flicker while cells are drawn
    if (full) out += "\x1b[0m\x1b[2J";
    int at_row = -1, at_col = -1;  // terminal cursor, -1 when unknown
    int attr = -1;                 // attribute in force, -1 when unknown
    for (int r = 0; r < rows && cells_changed; ++r) {
        for (int c = 0; c < cols; ++c) {
            const uint8_t* cell = cells + (r * SCREEN_COLS + c) * 2;
            const uint8_t* old = shadow.cells + (r * SCREEN_COLS + c) * 2;
            if (!full && cell[0] == old[0] && cell[1] == old[1] &&
                !(r == at_row && c == at_col && changed_soon(shadow, cells, r, c, cols)))
                continue;
            if (r != at_row || c != at_col) append_cup(out, r, c);
            if (cell[1] != attr) {
                attr = cell[1];
                out += sgr_for_attr(uint8_t(attr));
            }
            append_glyph(out, cell[0], charset);
            at_row = r;
            // Autowrap is off: after the last column the cursor stays put.
            at_col = c + 1 < term_cols ? c + 1 : -1;
        }
    }
    std::memcpy(shadow.cells, cells, sizeof shadow.cells);
    shadow.valid = true;
    shadow.cursor_row = cursor_row;
    shadow.cursor_col = cursor_col;
    if (attr != -1) out += "\x1b[0m";
    if (cursor_row >= 0 && cursor_row < rows && cursor_col >= 0 && cursor_col < cols) {
        append_cup(out, cursor_row, cursor_col);
        out += "\x1b[?25h";
    }
    return true;
}

}  // namespace pc::host
