#include "tools/zarkcfg/record_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "door/platform/host/cp437.h"

namespace {

// One code point from text[*pos]; -1 for a byte sequence that is not UTF-8
// (overlong forms and surrogates included). Advances *pos past it either way.
long next_code_point(const std::string& text, size_t* pos) {
    unsigned char lead = static_cast<unsigned char>(text[*pos]);
    ++*pos;
    if (lead < 0x80) return lead;
    int more;
    uint32_t cp;
    uint32_t least;
    if ((lead & 0xE0) == 0xC0) {
        more = 1, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3, cp = lead & 0x07, least = 0x10000;
    } else {
        return -1;
    }
    for (int i = 0; i < more; i++) {
        if (*pos >= text.size()) return -1;
        unsigned char c = static_cast<unsigned char>(text[*pos]);
        if ((c & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (c & 0x3F);
        ++*pos;
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return static_cast<long>(cp);
}

std::string code_point_name(uint32_t cp) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

}  // namespace

std::string utf8_to_cp437(const std::string& text, std::string* out) {
    out->clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t start = pos;
        long cp = next_code_point(text, &pos);
        if (cp < 0) {
            char where[64];
            std::snprintf(where, sizeof where, "byte %zu (0x%02X)", start + 1,
                          static_cast<unsigned char>(text[start]));
            return std::string("is not UTF-8 text at ") + where +
                   "; set the terminal or the script to UTF-8";
        }
        int byte = pc::host::unicode_to_cp437(static_cast<uint32_t>(cp));
        if (byte < 0) {
            if (cp < 0x20 || cp == 0x7F)
                return "holds a control character (" + code_point_name(uint32_t(cp)) +
                       "), which the door cannot show";
            return "holds \"" + text.substr(start, pos - start) + "\" (" +
                   code_point_name(uint32_t(cp)) +
                   "), which code page 437 has no form for; the door can show only "
                   "the PC's own characters";
        }
        out->push_back(static_cast<char>(byte));
    }
    return std::string();
}

std::string cp437_to_utf8(const char* field, size_t width) {
    std::string text;
    size_t n = strnlen(field, width);
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            pc::host::append_utf8(text, pc::host::cp437_glyph(c));
        }
    }
    return text;
}
