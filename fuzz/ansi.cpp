// The ANSI console driver with arbitrary bytes, by display output, by
// handle writes and directly: the cursor never leaves the screen, and no
// sequence puts anything into the local keyboard buffer (console text may
// come from the caller).
#define FUZZ_TARGET_NAME "ansi"
#include <string>

#include "door/platform/bios/keyboard.h"
#include "door/platform/bios/video.h"
#include "door/platform/dos/ansi.h"
#include "door/platform/dos/dos.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

void check_screen_state(size_t at) {
    int row = -1, col = -1;
    pc::video_cursor(&row, &col);
    FUZZ_CHECK(row >= 0 && row < pc::SCREEN_ROWS && col >= 0 && col < pc::SCREEN_COLS,
               "the cursor stays on the screen, byte " + std::to_string(at));
    FUZZ_CHECK(pc::keyboard_count() == 0,
               "console text never types a key, byte " + std::to_string(at));
}

}  // namespace

void check_ansi(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t way = in.byte() % 3;
    const std::string text = in.rest();

    begin_input();
    if (way == 0) {
        for (size_t i = 0; i < text.size(); ++i) {
            pc::ansi_putc(uint8_t(text[i]));
            check_screen_state(i);
        }
    } else if (way == 1) {
        for (size_t i = 0; i < text.size(); ++i) {
            pc::dos_display_char(uint8_t(text[i]));
            check_screen_state(i);
        }
    } else {
        uint16_t written = 0;
        int rc = pc::dos_write(pc::DOS_STDOUT, text.data(),
                               uint16_t(text.size() > 0xFFFF ? 0xFFFF : text.size()), &written);
        FUZZ_CHECK(rc == 0 && written == (text.size() > 0xFFFF ? 0xFFFF : text.size()),
                   "the console takes every byte");
        check_screen_state(text.size());
    }
    end_input();
}

}  // namespace zark_fuzz
