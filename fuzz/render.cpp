// The sysop terminal's renderer with arbitrary cells, cursor and terminal
// size, a full frame and then a changed one: what it writes is only its
// own escape sequences and printable UTF-8 (no raw control byte from a cell
// reaches the terminal), and a terminal that follows those sequences shows
// every drawn cell's glyph with the cursor where the PC has it.
#define FUZZ_TARGET_NAME "render"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "door/platform/host/console_render.h"
#include "door/platform/host/cp437.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

using pc::SCREEN_COLS;
using pc::SCREEN_ROWS;

// A terminal without autowrap, as the renderer assumes: only the sequences
// the renderer may send are accepted.
struct Terminal {
    int rows, cols;
    std::vector<uint32_t> glyphs;
    int row = 0, col = 0;
    bool cursor_shown = true;

    Terminal(int r, int c) : rows(r), cols(c), glyphs(size_t(r * c), ' ') {}

    // Parameters of ESC [ ... up to its final byte; false when malformed.
    static bool csi(const std::string& out, size_t* at, std::string* params, char* final) {
        size_t i = *at + 2;
        if (*at + 1 >= out.size() || out[*at + 1] != '[') return false;
        while (i < out.size() &&
               ((out[i] >= '0' && out[i] <= '9') || out[i] == ';' || out[i] == '?'))
            ++i;
        if (i >= out.size()) return false;
        *params = out.substr(*at + 2, i - *at - 2);
        *final = out[i];
        *at = i + 1;
        return true;
    }

    void feed(const std::string& out) {
        for (size_t at = 0; at < out.size();) {
            uint8_t b = uint8_t(out[at]);
            if (b == 0x1B) {
                std::string p;
                char f = 0;
                FUZZ_CHECK(csi(out, &at, &p, &f), "only complete CSI sequences");
                if (f == 'H') {
                    int r = 0, c = 0;
                    FUZZ_CHECK(std::sscanf(p.c_str(), "%d;%d", &r, &c) == 2 && r >= 1 && c >= 1 &&
                                   r <= rows && c <= cols,
                               "cursor positions inside the terminal: " + p);
                    row = r - 1;
                    col = c - 1;
                } else if (f == 'J') {
                    FUZZ_CHECK(p == "2", "the only erase is the whole screen");
                    glyphs.assign(glyphs.size(), ' ');
                } else if (f == 'm') {
                    FUZZ_CHECK(p.find('?') == std::string::npos, "colours only: " + p);
                } else if (f == 'l' || f == 'h') {
                    FUZZ_CHECK(p == "?25", "the only mode is the cursor's");
                    cursor_shown = f == 'h';
                } else {
                    fail(FUZZ_TARGET_NAME, "a sequence the renderer does not send", p + f);
                }
                continue;
            }
            uint32_t cp = 0;
            size_t n = b < 0x80         ? 1
                       : (b >> 5) == 6  ? 2
                       : (b >> 4) == 14 ? 3
                       : (b >> 3) == 30 ? 4
                                        : 0;
            FUZZ_CHECK(n != 0 && at + n <= out.size(), "UTF-8 lead byte");
            cp = n == 1 ? b : uint32_t(b & (0x7F >> n));
            for (size_t k = 1; k < n; ++k) {
                uint8_t c = uint8_t(out[at + k]);
                FUZZ_CHECK((c & 0xC0) == 0x80, "UTF-8 continuation byte");
                cp = (cp << 6) | (c & 0x3F);
            }
            FUZZ_CHECK(cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp < 0xA0),
                       "no control character reaches the terminal: " + std::to_string(cp));
            at += n;
            FUZZ_CHECK(row < rows && col < cols, "text only where the terminal has room");
            glyphs[size_t(row * cols + col)] = cp;
            if (col + 1 < cols) ++col;
        }
    }
};

void check_frame(const Terminal& t, const uint8_t* cells, int drawn_rows, int drawn_cols,
                 int cursor_row, int cursor_col, const char* frame) {
    for (int r = 0; r < drawn_rows; ++r)
        for (int c = 0; c < drawn_cols; ++c)
            FUZZ_CHECK(t.glyphs[size_t(r * t.cols + c)] ==
                           pc::host::cp437_glyph(cells[(r * SCREEN_COLS + c) * 2]),
                       std::string(frame) + ": the terminal shows the cell at " +
                           std::to_string(r) + "," + std::to_string(c));
    const bool visible =
        cursor_row >= 0 && cursor_row < drawn_rows && cursor_col >= 0 && cursor_col < drawn_cols;
    FUZZ_CHECK(t.cursor_shown == visible,
               std::string(frame) + ": the cursor shows only inside the drawn area");
    if (visible)
        FUZZ_CHECK(t.row == cursor_row && t.col == cursor_col,
                   std::string(frame) + ": the cursor where the PC has it");
}

}  // namespace

void check_render(const uint8_t* data, size_t size) {
    Input in(data, size);
    const int term_rows = int(in.byte() % 40) - 2;
    const int term_cols = int(in.byte() % 120) - 2;
    int cursor_row = int(int8_t(in.byte())) % 30;
    int cursor_col = int(int8_t(in.byte())) % 90;
    static uint8_t cells[SCREEN_ROWS * SCREEN_COLS * 2];
    for (uint8_t& b : cells) b = in.byte();

    pc::host::RenderShadow shadow;
    std::string out;
    const bool drew =
        pc::host::render_frame(shadow, cells, cursor_row, cursor_col, term_rows, term_cols, out);
    FUZZ_CHECK(drew, "the first frame is always drawn");
    const int rows = term_rows < 0 ? 0 : term_rows < SCREEN_ROWS ? term_rows : SCREEN_ROWS;
    const int cols = term_cols < 0 ? 0 : term_cols < SCREEN_COLS ? term_cols : SCREEN_COLS;
    Terminal t(term_rows > 0 ? term_rows : 0, term_cols > 0 ? term_cols : 0);
    t.feed(out);
    check_frame(t, cells, rows, cols, cursor_row, cursor_col, "first frame");

    // The rest changes cells (two bytes of place, character, attribute) and
    // the cursor; only the difference is sent.
    while (in.left() >= 4) {
        uint16_t at = in.u16() % (SCREEN_ROWS * SCREEN_COLS);
        cells[at * 2] = in.byte();
        cells[at * 2 + 1] = in.byte();
    }
    cursor_row = in.byte() % 27;
    out.clear();
    pc::host::render_frame(shadow, cells, cursor_row, cursor_col, term_rows, term_cols, out);
    t.feed(out);
    check_frame(t, cells, rows, cols, cursor_row, cursor_col, "second frame");
    out.clear();
    FUZZ_CHECK(
        !pc::host::render_frame(shadow, cells, cursor_row, cursor_col, term_rows, term_cols, out) &&
            out.empty(),
        "an unchanged frame sends nothing");
}

}  // namespace zark_fuzz
