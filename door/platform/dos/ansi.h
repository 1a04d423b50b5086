// The ANSI console driver behind DOS display output (02h) and writes to
// handles 1 and 2. It executes ESC [ sequences by calling BIOS video through
// int 10h, so every filter hooked on the vector applies to what it draws.
//
// Understood: cursor position H and f (1-based, missing or 0 parameters are
// 1, cut to the screen), cursor moves A B C D (stopping at the edges), erase
// display J (2 clears the screen and homes the cursor; 0 and 1 erase after
// or before the cursor), erase line K (0, 1, 2), SGR m (0, 1, 2, 5, 6, 7, 8,
// 22, 25, 27, 28, 30-37, 39, 40-47, 49; others are ignored), save s and
// restore u of the cursor, and ESC [ = 7 h / l (line wrap on or off).
// Unknown, malformed and overlong sequences are dropped whole. Requests to
// report the cursor (6n) or to reassign keys (p) are dropped too: their
// answer would be typed into the local keyboard buffer, and console text may
// come from the caller.
//
// Plain characters are written with the driver's attribute (int 10h 09h)
// and the cursor advances; at column 80 the text wraps by teletype CR LF.
// CR, LF, BS and BEL go to teletype; TAB becomes blanks to the next multiple
// of 8; other control codes show as their glyphs. Erasing uses scroll-up
// with 0 lines (06h) on the area, filled with the driver's attribute.
#pragma once
#include <cstdint>

namespace pc {

void ansi_putc(uint8_t ch);
uint8_t ansi_attribute();  // the attribute the driver writes with now
void ansi_reset();         // attribute 07h, wrap on, no sequence pending

}  // namespace pc
