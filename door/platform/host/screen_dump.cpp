#include <cstdio>
#include <string>

#include "door/platform/host/cp437.h"
#include "door/platform/host/host.h"
#include "door/platform/screen.h"

namespace pc::host {

bool write_screen_dump(const char* path, const uint8_t* cells) {
    if (!path || !*path || !cells) return false;
    std::string text;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        text += screen_row_text(cells, row);
        text += '\n';
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace pc::host
