#include "door/platform/host/cp437.h"

#include <cstring>

#include "door/platform/host/host.h"
#include "door/platform/screen.h"

namespace pc::host {
namespace {

// 00h..1Fh: what the PC's character generator draws for the control codes.
constexpr char32_t LOW[] = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
static_assert(sizeof LOW / sizeof LOW[0] == 32 + 1);

// 80h..FFh.
constexpr char32_t HIGH[] =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof HIGH / sizeof HIGH[0] == 128 + 1);

// 00h..1Fh on a code page 437 terminal: the printable byte nearest to the
// PC's picture (blocks for the inverse pictures, letters for the signs).
constexpr uint8_t LOW_PRINTABLE[32] = {
    ' ',  'o', 'o',  '*', '*',  '*', '*',  0xF9,  // blank ☺ ☻ ♥ ♦ ♣ ♠ •
    0xDB, 'o', 0xDB, 'o', '+',  'd', 'd',  '*',   // ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    '>',  '<', '|',  '!', 'P',  'S', 0xDC, '|',   // ► ◄ ↕ ‼ ¶ § ▬ ↨
    '^',  'v', '>',  '<', 0xC0, '-', '^',  'v',   // ↑ ↓ → ← ∟ ↔ ▲ ▼
};
constexpr uint8_t DEL_PRINTABLE = '^';  // ⌂

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

uint32_t cp437_glyph(uint8_t ch) {
    if (ch < 0x20) return LOW[ch];
    if (ch == 0x7F) return 0x2302;  // ⌂
    if (ch < 0x80) return ch;
    return HIGH[ch - 0x80];
}

int unicode_to_cp437(uint32_t cp) {
    if (cp >= 0x20 && cp < 0x7F) return int(cp);
    if (cp < 0x80) return -1;
    for (int i = 0; i < 128; ++i)
        if (HIGH[i] == cp) return 0x80 + i;
    return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string screen_row_text(const uint8_t* cells, int row, TerminalCharset charset) {
    std::string line;
    size_t kept = 0;  // length up to the last non-blank glyph
    for (int col = 0; col < SCREEN_COLS; ++col) {
        uint8_t ch = cells[(row * SCREEN_COLS + col) * 2];
        append_glyph(line, ch, charset);
        if (cp437_glyph(ch) != 0x20) kept = line.size();
    }
    line.resize(kept);
    return line;
}

uint8_t cp437_terminal_byte(uint8_t ch) {
    if (ch < 0x20) return LOW_PRINTABLE[ch];
    if (ch == 0x7F) return DEL_PRINTABLE;
    return ch;
}

void append_glyph(std::string& out, uint8_t ch, TerminalCharset charset) {
    if (charset == TerminalCharset::Cp437)
        out += char(cp437_terminal_byte(ch));
    else
        append_utf8(out, cp437_glyph(ch));
}

std::string cp437_input_as_utf8(const char* bytes, size_t len) {
    std::string out;
    out.reserve(len);
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = uint8_t(bytes[i]);
        if (b < 0x80)
            out += char(b);
        else
            append_utf8(out, HIGH[b - 0x80]);
    }
    return out;
}

TerminalCharset charset_for_locale(const char* name) {
    if (!name) return TerminalCharset::Utf8;
    const char* dot = std::strchr(name, '.');
    if (!dot) return TerminalCharset::Utf8;
    std::string set;
    for (const char* p = dot + 1; *p && *p != '@'; ++p)
        if (*p != '-' && *p != '_') set += ascii_lower(*p);
    bool cp437 = set == "437" || set == "cp437" || set == "ibm437";
    return cp437 ? TerminalCharset::Cp437 : TerminalCharset::Utf8;
}

}  // namespace pc::host
