#include "door/platform/dos/ansi.h"

#include "door/platform/bios/video.h"

namespace pc {
namespace {

constexpr int MAX_PARAMS = 8;
constexpr int MAX_PARAM_VALUE = 9999;
constexpr int MAX_SEQUENCE = 40;  // bytes after ESC [ before a sequence is overlong
constexpr int MAX_STRING = 255;   // a quoted string longer than this ends the sequence

enum class Parse {
    Text,
    Escape,
    Csi
};

struct AnsiState {
    Parse parse = Parse::Text;
    int params[MAX_PARAMS] = {};
    int count = 0;        // parameters started so far
    bool digits = false;  // the current parameter has a digit
    char marker = 0;      // private marker ('=', '?', ...) right after ESC [
    bool bad = false;     // malformed or overlong: consume to the final byte, drop
    char quote = 0;       // inside a quoted string (key reassignment) up to this quote
    int length = 0;

    // SGR state, in PC colour numbers.
    uint8_t fg = 7, bg = 0;
    bool bold = false, blink = false, reverse = false, conceal = false;
    uint8_t attr = 0x07;  // the above as a PC attribute, kept by set_attribute
    bool wrap = true;
    int saved_row = 0, saved_col = 0;
};

AnsiState& st() {
    static AnsiState s;
    return s;
}

// ANSI colour order (black red green yellow blue magenta cyan white) to PC.
constexpr uint8_t PC_COLOUR[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t attribute_of(const AnsiState& s) {
    uint8_t fg = s.fg, bg = s.bg;
    if (s.reverse) {
        uint8_t t = fg;
        fg = bg;
        bg = t;
    }
    if (s.conceal) fg = bg;
    return uint8_t((s.blink ? 0x80 : 0) | (bg << 4) | (s.bold ? 0x08 : 0) | fg);
}

// Worked out when the rendition changes, not for every glyph.
void set_attribute() { st().attr = attribute_of(st()); }

uint8_t attribute() { return st().attr; }

// Every drawing goes through the int 10h wrappers, so a hook on the vector
// sees each request.
void erase(int top, int left, int bottom, int right) {
    if (top > bottom || left > right) return;
    bios_scroll_up(0, attribute(), top, left, bottom, right);
}

void put_glyph(uint8_t ch) {
    bios_write_char_attr(ch, attribute(), 1);
    int row, col;
    bios_get_cursor(&row, &col);
    if (col + 1 < SCREEN_COLS) {
        bios_set_cursor(row, col + 1);
    } else if (st().wrap) {
        bios_teletype('\r');
        bios_teletype('\n');
    }
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Parameter i, with 0 or missing meaning `dflt`.
int param(int i, int dflt) {
    const AnsiState& s = st();
    if (i >= s.count || s.params[i] == 0) return dflt;
    return s.params[i];
}

void select_graphic_rendition() {
    AnsiState& s = st();
    int n = s.count == 0 ? 1 : s.count;  // ESC [ m is ESC [ 0 m
    for (int i = 0; i < n; ++i) {
        int p = i < s.count ? s.params[i] : 0;
        if (p >= 30 && p <= 37) {
            s.fg = PC_COLOUR[p - 30];
        } else if (p >= 40 && p <= 47) {
            s.bg = PC_COLOUR[p - 40];
        } else {
            switch (p) {
            case 0:
                s.fg = 7;
                s.bg = 0;
                s.bold = s.blink = s.reverse = s.conceal = false;
                break;
            case 1:
                s.bold = true;
                break;
            case 2:
            case 22:
                s.bold = false;
                break;
            case 5:
            case 6:
                s.blink = true;
                break;
            case 25:
                s.blink = false;
                break;
            case 7:
                s.reverse = true;
                break;
            case 27:
                s.reverse = false;
                break;
            case 8:
                s.conceal = true;
                break;
            case 28:
                s.conceal = false;
                break;
            case 39:
                s.fg = 7;
                break;
            case 49:
                s.bg = 0;
                break;
            default:
                break;  // underline and the rest have no PC colour form
            }
        }
    }
    set_attribute();
}

// Out of line: the bytes of a sequence before its final one, and plain
// text, are read without the frame its cursor work needs.
[[gnu::noinline]] void execute(uint8_t final) {
    AnsiState& s = st();
    if (s.marker) {
        // Only the line-wrap mode is known among the private modes.
        if ((final == 'h' || final == 'l') && s.count == 1 && s.params[0] == 7)
            s.wrap = final == 'h';
        return;
    }
    int row, col;
    bios_get_cursor(&row, &col);
    const int last_row = SCREEN_ROWS - 1, last_col = SCREEN_COLS - 1;
    switch (final) {
    case 'H':
    case 'f':
        bios_set_cursor(clamp(param(0, 1), 1, SCREEN_ROWS) - 1,
                        clamp(param(1, 1), 1, SCREEN_COLS) - 1);
        break;
    case 'A':
        bios_set_cursor(clamp(row - param(0, 1), 0, last_row), col);
        break;
    case 'B':
        bios_set_cursor(clamp(row + param(0, 1), 0, last_row), col);
        break;
    case 'C':
        bios_set_cursor(row, clamp(col + param(0, 1), 0, last_col));
        break;
    case 'D':
        bios_set_cursor(row, clamp(col - param(0, 1), 0, last_col));
        break;
    case 'J': {
        int mode = s.count ? s.params[0] : 0;
        if (mode == 2) {
            erase(0, 0, last_row, last_col);
            bios_set_cursor(0, 0);
        } else if (mode == 0) {
            erase(row, col, row, last_col);
            erase(row + 1, 0, last_row, last_col);
        } else if (mode == 1) {
            erase(0, 0, row - 1, last_col);
            erase(row, 0, row, col);
        }
        break;
    }
    case 'K': {
        int mode = s.count ? s.params[0] : 0;
        if (mode == 0)
            erase(row, col, row, last_col);
        else if (mode == 1)
            erase(row, 0, row, col);
        else if (mode == 2)
            erase(row, 0, row, last_col);
        break;
    }
    case 'm':
        select_graphic_rendition();
        break;
    case 's':
        s.saved_row = row;
        s.saved_col = col;
        break;
    case 'u':
        bios_set_cursor(s.saved_row, s.saved_col);
        break;
    default:
        break;  // 6n, p and the unknown ones: dropped
    }
}

void start_csi() {
    AnsiState& s = st();
    s.parse = Parse::Csi;
    s.count = 0;
    s.digits = false;
    s.marker = 0;
    s.bad = false;
    s.quote = 0;
    s.length = 0;
    for (int& p : s.params) p = 0;
}

void text(uint8_t ch) {
    switch (ch) {
    case 0x1B:
        st().parse = Parse::Escape;
        break;
    case '\r':
    case '\n':
    case '\b':
    case 0x07:
        bios_teletype(ch);
        break;
    case '\t': {
        int row, col;
        bios_get_cursor(&row, &col);
        int blanks = 8 - col % 8;
        for (int i = 0; i < blanks; ++i) put_glyph(' ');
        break;
    }
    default:
        put_glyph(ch);
        break;
    }
}

void csi(uint8_t ch) {
    AnsiState& s = st();
    if (ch < 0x20) {
        // A control code breaks the sequence off and acts as itself; CAN and
        // SUB only cancel.
        s.parse = Parse::Text;
        if (ch != 0x18 && ch != 0x1A) text(ch);
        return;
    }
    if (ch >= 0x80) {
        s.parse = Parse::Text;
        text(ch);
        return;
    }
    if (++s.length > MAX_SEQUENCE) s.bad = true;
    if (s.quote) {
        // Key reassignment strings are swallowed whole with their sequence.
        if (ch == s.quote)
            s.quote = 0;
        else if (s.length > MAX_STRING)
            s.parse = Parse::Text;
        return;
    }
    // The parameters' digits and separators first, the bytes most
    // sequences are made of; none of them is a quote or a final byte.
    if (ch >= '0' && ch <= '9') {
        if (s.count >= MAX_PARAMS) {
            s.bad = true;
            return;
        }
        int v = s.params[s.count] * 10 + (ch - '0');
        if (v > MAX_PARAM_VALUE) {
            s.bad = true;
            v = MAX_PARAM_VALUE;
        }
        s.params[s.count] = v;
        s.digits = true;
    } else if (ch == ';') {
        if (++s.count >= MAX_PARAMS) s.bad = true;
        s.digits = false;
    } else if (ch == '"' || ch == '\'') {
        s.quote = char(ch);
        s.bad = true;
    } else if (ch >= 0x40 && ch <= 0x7E) {
        s.parse = Parse::Text;
        if (s.digits || s.count) ++s.count;  // the parameter that ended here
        if (!s.bad) execute(ch);
    } else if (ch >= 0x3C && ch <= 0x3F && s.length == 1) {
        s.marker = char(ch);
    } else {
        s.bad = true;  // intermediates, ':' and misplaced markers
    }
}

}  // namespace

void ansi_putc(uint8_t ch) {
    // Plain text: no control code, no sequence under way.
    if (st().parse == Parse::Text && ch >= 0x20) {
        put_glyph(ch);
        return;
    }
    switch (st().parse) {
    case Parse::Text:
        text(ch);
        break;
    case Parse::Escape:
        if (ch == '[') {
            start_csi();
        } else {
            st().parse = Parse::Text;
            if (ch < 0x20) text(ch);  // ESC then a control: drop ESC alone
        }
        break;
    case Parse::Csi:
        csi(ch);
        break;
    }
}

uint8_t ansi_attribute() { return attribute(); }

void ansi_reset() { st() = AnsiState{}; }

}  // namespace pc
