// Text rules the door applies the same way wherever a text comes from: the
// upper case of the letters a to z only (code page 437's accented letters
// stay as typed, as DOS leaves them), and decimal numbers read the way the
// C library's atol reads them, but saturating instead of overflowing.
#pragma once
#include <cstddef>
#include <cstdint>

char ascii_upper(char c);
void ascii_upper_in_place(char* text);

// Leading blanks and one sign, then the digits up to the first other
// character; no digits read as 0. At most max_chars characters are looked at
// (0: up to the NUL). Too large a number gives LONG_MAX or -LONG_MAX.
long parse_decimal(const char* text, size_t max_chars = 0);

// A number put into a 16-bit field: the nearest value the field can hold.
int16_t clamp_i16(long v);
