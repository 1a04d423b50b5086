#include <cstdio>
#include <string>

#include "cp437.h"
#include "host.h"

namespace pc::host {

bool write_screen_dump(const char* path, const uint8_t* cells) {
    if (!path || !*path || !cells) return false;
    std::string text;
    for (int row = 0; row < 25; ++row) {
        std::string line;
        size_t kept = 0;   // length up to the last non-blank glyph
        for (int col = 0; col < 80; ++col) {
            uint32_t cp = cp437_glyph(cells[(row * 80 + col) * 2]);
            append_utf8(line, cp);
            if (cp != 0x20) kept = line.size();
        }
        line.resize(kept);
        text += line;
        text += '\n';
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace pc::host
