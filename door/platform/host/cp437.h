// Code page 437 as the terminal shows it: the PC's glyph for every byte,
// the control range included, and the way back for typed characters.
#pragma once
#include <cstdint>
#include <string>

namespace pc::host {

// Unicode code point of the glyph the PC shows for `ch`. Bytes 00h and 20h
// are both shown blank, so 00h gives U+0020 (a NUL must never reach the
// terminal); 01h..1Fh are the PC's pictures (U+263A and so on), 7Fh is U+2302.
uint32_t cp437_glyph(uint8_t ch);

// The code page 437 byte for a typed Unicode character, or -1 when the code
// page has none. Only printable characters: 20h..7Eh and 80h..FFh.
int unicode_to_cp437(uint32_t cp);

// Appends the UTF-8 form of `cp` to `out`.
void append_utf8(std::string& out, uint32_t cp);

// Row `row` (0-based) of the 80 x 25 (character, attribute) cells as UTF-8
// glyphs, trailing blanks trimmed: the screen as text, for the dump and for
// the last screen left on the terminal.
std::string screen_row_text(const uint8_t* cells, int row);

}  // namespace pc::host
