// Drawing the PC's 80 x 25 text buffer on an ANSI terminal: code page 437
// as Unicode glyphs, PC attributes as SGR colours, and after the first frame
// only the cells that changed.
#pragma once
#include <cstdint>
#include <string>

#include "door/platform/host/cp437.h"
#include "door/platform/screen.h"

namespace pc::host {

// The SGR sequence for a PC text attribute: background bits 4-6, foreground
// bits 0-3 (bit 3 bright, shown as the 90-97 colours), bit 7 blink. The PC's
// colour order (1 blue, 4 red) is translated to the terminal's (1 red,
// 4 blue). Always starts from SGR 0, so nothing of the previous cell stays.
std::string sgr_for_attr(uint8_t attr);

// What the terminal shows now, as far as the renderer knows.
struct RenderShadow {
    uint8_t cells[SCREEN_ROWS * SCREEN_COLS * 2] = {};
    bool valid = false;  // false: the next frame draws every cell
    int cursor_row = -1, cursor_col = -1;
};

// Appends to `out` what brings the terminal from the shadow to `cells`
// (25 x 80 character, attribute pairs) with the cursor at (row, col),
// 0-based. Only the top-left term_rows x term_cols of the buffer is drawn
// when the terminal is smaller. A cursor outside the drawn area is hidden.
// The glyphs go out in the terminal's charset. Returns false when there was
// nothing to change.
bool render_frame(RenderShadow& shadow, const uint8_t* cells, int cursor_row, int cursor_col,
                  int term_rows, int term_cols, std::string& out,
                  TerminalCharset charset = TerminalCharset::Utf8);

}  // namespace pc::host
