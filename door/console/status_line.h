// The sysop's two status rows (24 and 25) and the hot keys. The rows are
// drawn straight through BIOS video, never from an interrupt: the timer only
// asks for a refresh (status_refresh) and the next key poll draws.
#pragma once
#include <cstdint>

// Pages of status_page.
constexpr uint16_t STATUS_CALLER = 1;
constexpr uint16_t STATUS_HELP = 2;
constexpr uint16_t STATUS_COMM = 3;
constexpr uint16_t STATUS_SYSOP_NEXT = 5;  // one-shot: toggles the letter, then page 1
constexpr uint16_t STATUS_BLANK = 6;

// Hot keys (scan code x 256).
constexpr uint16_t KEY_F3 = 0x3D00;
constexpr uint16_t KEY_F4 = 0x3E00;
constexpr uint16_t KEY_F5 = 0x3F00;
constexpr uint16_t KEY_F7 = 0x4100;
constexpr uint16_t KEY_F8 = 0x4200;
constexpr uint16_t KEY_F9 = 0x4300;
constexpr uint16_t KEY_F10 = 0x4400;
constexpr uint16_t KEY_ALT_H = 0x2300;
constexpr uint16_t KEY_ALT_X = 0x2D00;
constexpr uint16_t KEY_ALT_N = 0x3100;

extern uint16_t status_page;         // initially 1
extern uint16_t next_letter;         // 0: the letter N, 1: the letter X
extern char status_row_text[2][81];  // what rows 24 and 25 of the caller page hold

// Option the application sets before door_init: the door's name, shown at
// the right end of row 25 (ending in column 79). Null shows nothing.
extern const char* door_program_name;

void door_status_line();   // draws the page named by status_page
void door_status_show();   // the caller page (and clears status_refresh)
void door_status_clear();  // blank rows, status_page kept
int16_t door_toggle_flag(int16_t current, uint16_t offset);
int16_t door_sysop_key(uint16_t key);  // 1 when the key was a hot key and was handled

// Start values (page 1, letter N, empty rows); the option stays as set.
void door_status_reset();
