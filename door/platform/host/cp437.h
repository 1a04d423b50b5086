// Code page 437 as the terminal shows it: the PC's glyph for every byte,
// the control range included, and the way back for typed characters.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace pc::host {

// What the sysop's terminal takes: UTF-8 (code page 437 shown as Unicode
// glyphs), or code page 437 bytes that it shows itself.
enum class TerminalCharset {
    Utf8,
    Cp437
};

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
std::string screen_row_text(const uint8_t* cells, int row,
                            TerminalCharset charset = TerminalCharset::Utf8);

// The byte a code page 437 terminal is sent to show `ch`: the byte itself,
// except in the control range (00h..1Fh and 7Fh), where such a terminal
// would act on the byte (a line feed, an escape) instead of drawing the PC's
// picture: there the nearest printable byte (an arrow becomes '>', a note 'd').
uint8_t cp437_terminal_byte(uint8_t ch);

// Appends what shows the cell byte `ch` on a terminal of that charset.
void append_glyph(std::string& out, uint8_t ch, TerminalCharset charset);

// Bytes typed on a code page 437 terminal as the UTF-8 that the key decoder
// reads: 80h..FFh become their glyphs, the rest (ASCII, escape sequences)
// stays as it is.
std::string cp437_input_as_utf8(const char* bytes, size_t len);

// The charset a locale name asks for (the value of LC_ALL, LC_CTYPE or LANG,
// such as "en_US.UTF-8" or "en_US.CP437"): code page 437 when its code set
// is 437, CP437 or IBM437 (any case, '-' and '_' ignored), else UTF-8.
TerminalCharset charset_for_locale(const char* name);

}  // namespace pc::host
