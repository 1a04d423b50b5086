#include "cp437.h"

#include "../screen.h"
#include "host.h"

namespace pc::host {
namespace {

// 00h..1Fh: what the PC's character generator draws for the control codes.
constexpr char32_t LOW[] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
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

}  // namespace

uint32_t cp437_glyph(uint8_t ch) {
    if (ch < 0x20) return LOW[ch];
    if (ch == 0x7F) return 0x2302;   // ⌂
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

std::string screen_row_text(const uint8_t* cells, int row) {
    std::string line;
    size_t kept = 0;   // length up to the last non-blank glyph
    for (int col = 0; col < SCREEN_COLS; ++col) {
        uint32_t cp = cp437_glyph(cells[(row * SCREEN_COLS + col) * 2]);
        append_utf8(line, cp);
        if (cp != 0x20) kept = line.size();
    }
    line.resize(kept);
    return line;
}

}  // namespace pc::host
