// BIOS video (interrupt 10h): an 80x25 text page of (character, attribute)
// cells with a cursor, and the services the door uses with the PC's teletype
// behaviour. The wrappers below issue real int 10h calls, so every hook on
// the vector sees them.
#pragma once
#include <cstdint>

#include "door/platform/cpu/cpu.h"
#include "door/platform/screen.h"

namespace pc {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

// The service handler installed on vector 10h at boot: 02h set cursor,
// 03h read cursor, 06h scroll up, 07h scroll down, 08h read character and
// attribute, 09h write character and attribute, 0Eh teletype; page 0 only.
// 09h writes CX copies from the cursor on, row after row, and stops at the
// end of the page. Teletype moves its cursor and scrolls at the bottom by
// calling int 10h itself (02h and 06h through the vector, as the PC BIOS
// does), so a filter hooked on the vector confines those too.
void bios_video_service(Regs& r);

// Wrappers (0-based rows and columns, page 0).
void bios_set_cursor(int row, int col);
void bios_get_cursor(int* row, int* col);
// Scrolls: lines 0 clears the window; a window reaching past the screen is
// cut to it, an empty (inverted) one does nothing.
void bios_scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right);
void bios_scroll_down(int lines, uint8_t attr, int top, int left, int bottom, int right);
void bios_write_char_attr(uint8_t ch, uint8_t attr, int count);
void bios_read_char_attr(uint8_t* ch, uint8_t* attr);
void bios_teletype(uint8_t ch);

// Direct views for the host console, screen dumps and tests.
const Cell* video_cells();          // SCREEN_ROWS * SCREEN_COLS, row-major
Cell video_cell(int row, int col);  // 0-based
void video_cursor(int* row, int* col);
uint32_t video_generation();  // changes whenever a cell or the cursor does
uint32_t video_bell_count();  // BELs sounded by teletype
void video_reset();           // blank page, cursor home, bells 0 (the
                              // generation moves on: a redraw is due)

}  // namespace pc
