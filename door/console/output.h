// Everything the door shows goes to two places: the local screen (through
// BIOS video, or DOS console output for ANSI text) and the caller (through
// the serial layer). Rows 24 and 25 belong to the status line: the filters
// on interrupts 10h and 21h keep local scrolling above them.
#pragma once
#include <cstdint>

#include "door/platform/cpu/cpu.h"

// Local scrolling window, 0-based; shared with the two filters, so changed
// only with interrupts disabled.
struct ScrollWindow {
    uint8_t top_row;
    uint8_t left_col;
    uint8_t bottom_row;
    uint8_t right_col;
    uint8_t last_below_row;
};

extern ScrollWindow scroll_window;
extern volatile uint8_t local_attr;
extern const char* const door_color_table[18];

// Door output operations.
void door_puts(const char* text);
void door_puts_ansi(const char* text);
void door_putc(uint8_t ch);
void door_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void door_puts_list(const char* first, ...);  // ended by a null pointer
void door_newline();
void door_set_color(int16_t index);
void door_goto_xy(int16_t row, int16_t col);
// The caller's clear homes the cursor too (ESC[2J ESC[H).
void door_clear_screen();
void door_clear_eol();
void door_erase_chars(int16_t count);

// Local-screen primitives (1-based rows and columns).
void local_putc(uint8_t ch);
void local_puts(const char* text);
void local_puts_console(const char* text);
void local_goto(int row, int col);
void local_set_attr(uint8_t attr);
uint8_t local_get_attr();
void local_clear();
void local_window_open();
void local_window_close();

// The filters, installed on vectors 10h and 21h by com_open; each chains to
// the handler com_open found there.
void video_hook(pc::Regs& r);
void console_hook(pc::Regs& r);

// Back to start values (window 0,0,22,79, attribute 7); door_init calls it.
void door_output_reset();
