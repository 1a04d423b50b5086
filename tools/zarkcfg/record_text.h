// The record's text is code page 437, the sysop's terminal speaks UTF-8:
// zarkcfg converts on the way in and on the way out.
#pragma once
#include <cstddef>
#include <string>

// The code page 437 bytes of a UTF-8 text into *out. Returns an empty text,
// or why the text cannot go into the record (not UTF-8, or a character the
// code page has no form for), in words for the sysop.
std::string utf8_to_cp437(const std::string& text, std::string* out);

// A field as the door reads it (up to its NUL or its width) in UTF-8, with
// control bytes written as \xNN so that a damaged file cannot drive the
// terminal.
std::string cp437_to_utf8(const char* field, size_t width);
