#include "door/console/output.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "door/console/status_line.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/bios/video.h"
#include "door/platform/dos/dos.h"
#include "door/platform/screen.h"
#include "door/serial/com.h"

namespace {

// 0-based: the last row and column of the screen, and the last row of the
// session's part above the two status rows.
constexpr uint8_t LAST_ROW = pc::SCREEN_ROWS - 1;
constexpr uint8_t LAST_COL = pc::SCREEN_COLS - 1;
constexpr uint8_t SESSION_LAST_ROW = pc::SCREEN_ROWS - 3;

}  // namespace

ScrollWindow scroll_window = {0, 0, SESSION_LAST_ROW, LAST_COL, 0};
volatile uint8_t local_attr = 0x07;

const char* const door_color_table[18] = {
    "\x1b[0m",       "\x1b[34;40;40m", "\x1b[0;32;40m", "\x1b[0;36;40m", "\x1b[0;31;40m",
    "\x1b[0;35;40m", "\x1b[0;33;40m",  "\x1b[0;37;40m", "\x1b[1;30;40m", "\x1b[1;34;40m",
    "\x1b[1;32;40m", "\x1b[1;36;40m",  "\x1b[1;31;40m", "\x1b[1;35;40m", "\x1b[1;33;40m",
    "\x1b[1;37;40m", "\x1b[0;30;47m",  "\x1b[0;31;47m",
};

namespace {

char goto_buffer[9];     // "\x1b[RR;CCH" and the NUL
char printf_buffer[82];  // 81 characters and the NUL

void scroll_window_up() {
    pc::bios_scroll_up(1, 0x07, scroll_window.top_row, scroll_window.left_col,
                       scroll_window.bottom_row, scroll_window.right_col);
}

// A line feed on or below the window's bottom row scrolls the window in
// its place, so the cursor stays and the status rows keep still. True when
// it did: the filter then swallows the line feed. Out of line, as the
// cursor's confinement below: the filters pass the calls every character
// makes on without a frame of their own.
[[gnu::noinline]] bool line_feed_scrolled() {
    int row = 0, col = 0;
    pc::bios_get_cursor(&row, &col);
    if (row < scroll_window.bottom_row) return false;
    scroll_window_up();
    return true;
}

// A teletype line feed, scrolled here or passed on.
[[gnu::noinline]] void video_line_feed(pc::Regs& r) {
    if (!line_feed_scrolled()) com_state.saved_video_vector(r);
}

// A cursor request below the window lands on its bottom row, the first of
// a run for the same row scrolling the window once.
[[gnu::noinline]] void video_cursor_below(pc::Regs& r) {
    if (r.dh() != scroll_window.last_below_row) {
        scroll_window.last_below_row = r.dh();
        scroll_window_up();
    }
    r.set_dh(scroll_window.bottom_row);
    com_state.saved_video_vector(r);
}

// A write to the screen's handles: each byte through display output, so
// through the filter again.
[[gnu::noinline]] void write_through_display(pc::Regs& r) {
    const uint8_t* bytes = static_cast<const uint8_t*>(r.ptr);
    for (uint16_t i = 0; bytes && i < r.cx; ++i) pc::dos_display_char(bytes[i]);
    r.ax = r.cx;
    r.carry = false;
}

// Where the filters are called without having been installed (a test
// calling them directly), the BIOS itself is the next handler.
// The BIOS path for one character.
void bios_path_char(uint8_t ch) {
    if (ch < 0x20) {
        pc::bios_teletype(ch);
        return;
    }
    pc::bios_write_char_attr(ch, local_attr, 1);
    int row = 0, col = 0;
    pc::bios_get_cursor(&row, &col);
    if (col + 1 <= LAST_COL) {
        pc::bios_set_cursor(row, col + 1);
    } else if (status_drawing) {
        pc::bios_set_cursor(LAST_ROW, 0);
    } else {
        pc::bios_teletype('\r');
        pc::bios_teletype('\n');
    }
}

void bios_path_text(const char* text) {
    for (const char* p = text; *p; ++p) bios_path_char(uint8_t(*p));
}

void to_caller(const char* text) {
    if (!carrier_lost) com_send_string(text);
}

// At most `limit` bytes of `text` (all of it for a negative limit) into
// the printf buffer, cut to its 81 characters.
void copy_to_printf_buffer(const char* text, int limit) {
    size_t room = sizeof printf_buffer - 1;
    if (limit >= 0 && size_t(limit) < room) room = size_t(limit);
    size_t n = strnlen(text, room);
    memcpy(printf_buffer, text, n);
    printf_buffer[n] = '\0';
}

// The views print a field as "%.*s" and a number as "%d" for every entry
// they show: those two, and a format without a conversion, are written
// here exactly as vsnprintf writes them, without its machinery. False
// for every other format (and a null text), which vsnprintf then writes.
bool format_directly(const char* format, va_list args) {
    if (strcmp(format, "%.*s") == 0) {
        int precision = va_arg(args, int);
        const char* text = va_arg(args, const char*);
        if (!text) return false;
        copy_to_printf_buffer(text, precision);
        return true;
    }
    if (strcmp(format, "%d") == 0) {
        char* end = std::to_chars(printf_buffer, printf_buffer + sizeof printf_buffer - 1,
                                  va_arg(args, int))
                        .ptr;
        *end = '\0';
        return true;
    }
    if (strchr(format, '%')) return false;
    copy_to_printf_buffer(format, -1);
    return true;
}

// 1 to 99 in decimal without leading zeros; the end of what it wrote.
char* put_small_decimal(char* out, int value) {
    if (value >= 10) *out++ = char('0' + value / 10);
    *out++ = char('0' + value % 10);
    return out;
}

}  // namespace

// ---- local-screen primitives ----

void local_putc(uint8_t ch) { bios_path_char(ch); }

void local_puts(const char* text) { bios_path_text(text); }

void local_puts_console(const char* text) {
    for (const char* p = text; *p; ++p) pc::dos_display_char(uint8_t(*p));
}

void local_goto(int row, int col) { pc::bios_set_cursor(row - 1, col - 1); }

void local_set_attr(uint8_t attr) { local_attr = attr; }

uint8_t local_get_attr() { return local_attr; }

void local_clear() {
    local_window_open();
    local_goto(1, 1);
    pc::bios_scroll_up(0, 0x07, 0, 0, LAST_ROW, LAST_COL);
    status_refresh = 1;
}

// The window bytes are shared with the filters, which may run from the
// timer interrupt: they change with interrupts off.
void local_window_open() {
    bool was = pc::save_flags_cli();
    scroll_window.bottom_row = LAST_ROW;
    pc::restore_flags(was);
    local_goto(23, 1);
}

void local_window_close() {
    int row = 0, col = 0;
    pc::bios_get_cursor(&row, &col);
    if (row > SESSION_LAST_ROW) {
        row = SESSION_LAST_ROW;
        pc::bios_set_cursor(row, col);
    }
    bool was = pc::save_flags_cli();
    scroll_window.bottom_row = uint8_t(row);
    pc::restore_flags(was);
}

void door_output_reset() {
    bool was = pc::save_flags_cli();
    scroll_window = ScrollWindow{0, 0, SESSION_LAST_ROW, LAST_COL, 0};
    local_attr = 0x07;
    status_drawing = 0;
    pc::restore_flags(was);
}

// ---- door output operations ----

void door_puts(const char* text) {
    if (door_session.screen_display) bios_path_text(text);
    to_caller(text);
}

void door_puts_ansi(const char* text) {
    if (door_session.screen_display) local_puts_console(text);
    to_caller(text);
}

// The caller's copy is dropped after a carrier loss here too, as for every
// other output: a dead line must not fill the transmit queue.
void door_putc(uint8_t ch) {
    if (door_session.screen_display) bios_path_char(ch);
    if (!carrier_lost) com_send_char(ch);
}

void door_printf(const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    if (!format_directly(format, args))
        vsnprintf(printf_buffer, sizeof printf_buffer, format, again);
    va_end(again);
    va_end(args);
    door_puts(printf_buffer);
}

void door_puts_list(const char* first, ...) {
    va_list args;
    va_start(args, first);
    for (const char* t = first; t; t = va_arg(args, const char*)) door_puts(t);
    va_end(args);
}

void door_newline() { door_puts("\r\n"); }

void door_set_color(int16_t index) {
    if (!door_session.ansi_enabled || index < 0 || index > 17) index = 7;
    local_attr = uint8_t(index);
    if (door_session.ansi_enabled) {
        door_puts_ansi(door_color_table[index]);
    } else if (door_session.screen_display) {
        local_puts_console(door_color_table[index]);
    }
}

void door_goto_xy(int16_t row, int16_t col) {
    if (!door_session.ansi_screen || row < 1 || row > pc::SCREEN_ROWS || col < 1 ||
        col > pc::SCREEN_COLS)
        return;
    char* p = goto_buffer;
    *p++ = '\x1b';
    *p++ = '[';
    p = put_small_decimal(p, row);
    *p++ = ';';
    p = put_small_decimal(p, col);
    *p++ = 'H';
    *p = '\0';
    door_puts_ansi(goto_buffer);
}

void door_clear_screen() {
    if (door_ending) return;
    if (door_session.ansi_screen) {
        // An ANSI-BBS terminal (and the PC's driver) homes the cursor with
        // the clear; xterm and its kind leave it where it was.
        if (door_session.screen_display) local_puts_console("\x1b[2J");
        to_caller("\x1b[2J\x1b[H");
        return;
    }
    to_caller("\x0c");
    if (door_session.screen_display) local_puts_console("\x1b[2J");
}

void door_clear_eol() {
    if (door_session.ansi_screen) door_puts_ansi("\x1b[K");
}

void door_erase_chars(int16_t count) {
    for (int16_t i = 0; i < count; ++i) door_puts("\b \b");
}

// ---- the filters ----

void video_hook(pc::Regs& r) {
    switch (r.ah()) {
    case 0x0E:
        if (r.al() == 0x0A) {
            video_line_feed(r);
            return;
        }
        break;
    case 0x06:
        if (r.dh() >= scroll_window.bottom_row) r.set_dh(scroll_window.bottom_row);
        break;
    case 0x09:
        local_attr = r.bl();
        break;
    case 0x02:
        if (r.dh() > scroll_window.bottom_row) {
            video_cursor_below(r);
            return;
        }
        break;
    default:
        break;
    }
    com_state.saved_video_vector(r);
}

void console_hook(pc::Regs& r) {
    switch (r.ah()) {
    case 0x02:
        if (r.dl() == 0x0A && line_feed_scrolled()) return;
        break;
    case 0x40:
        if (r.bx == 1 || r.bx == 2) {
            write_through_display(r);
            return;
        }
        break;
    default:
        break;
    }
    com_state.saved_dos_vector(r);
}
