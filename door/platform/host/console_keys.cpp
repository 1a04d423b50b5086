#include "door/platform/host/console_keys.h"

#include "door/platform/host/cp437.h"

namespace pc::host {
namespace {

// Scan codes of the US PC keyboard for the printable ASCII range: the key a
// character is typed on, shifted or not.
// clang-format off
constexpr uint8_t ASCII_SCAN[0x7F - 0x20] = {
    // sp    !     "     #     $     %     &     '     (     )     *     +     ,     -     .     /
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
    // 0     1     2     3     4     5     6     7     8     9     :     ;     <     =     >     ?
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
    // @     A     B     C     D     E     F     G     H     I     J     K     L     M     N     O
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // P     Q     R     S     T     U     V     W     X     Y     Z     [     \     ]     ^     _
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
    // `     a     b     c     d     e     f     g     h     i     j     k     l     m     n     o
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
    // p     q     r     s     t     u     v     w     x     y     z     {     |     }     ~
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,
};
// clang-format on

uint8_t ascii_scan(uint32_t cp) { return (cp >= 0x20 && cp < 0x7F) ? ASCII_SCAN[cp - 0x20] : 0; }

bool is_letter(uint32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }

uint16_t word(uint8_t scan, uint8_t ch) { return uint16_t(scan << 8 | ch); }

// Ctrl with the keys that give the remaining control codes on a PC.
uint16_t ctrl_symbol(uint32_t cp) {
    switch (cp) {
    case ' ':
    case '@':
    case '2':
        return 0x0300;  // NUL
    case '\\':
        return 0x2B1C;
    case ']':
        return 0x1B1D;
    case '^':
    case '6':
        return 0x071E;
    case '_':
    case '-':
        return 0x0C1F;
    default:
        return 0;
    }
}

uint16_t from_unicode(uint32_t cp, int mods) {
    bool ctrl = mods & TERMKEY_KEYMOD_CTRL, alt = mods & TERMKEY_KEYMOD_ALT;
    if (ctrl && alt) return 0;
    if (ctrl) {
        // The ^H byte is what many terminals send for Backspace.
        if (cp == 'h' || cp == 'H') return 0x0E08;
        if (is_letter(cp)) return word(ascii_scan(cp), uint8_t(cp & 0x1F));
        return ctrl_symbol(cp);
    }
    if (alt) {
        if (is_letter(cp)) return word(ascii_scan(cp), 0);
        if (cp >= '1' && cp <= '9') return word(uint8_t(0x78 + (cp - '1')), 0);
        if (cp == '0') return 0x8100;
        if (cp == '-') return 0x8200;
        if (cp == '=') return 0x8300;
        return 0;
    }
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F ? word(ascii_scan(cp), uint8_t(cp)) : 0;
    int ch = unicode_to_cp437(cp);
    return ch < 0 ? 0 : word(0, uint8_t(ch));
}

uint16_t from_function(int n, int mods) {
    // The xterm-style terminfo entries name the modified function keys as
    // F13-F24 (Shift), F25-F36 (Ctrl), F37-F48 (Ctrl-Shift), F49-F60 (Alt).
    if (n > 12 && n <= 60) {
        static const int GROUP_MODS[5] = {0, TERMKEY_KEYMOD_SHIFT, TERMKEY_KEYMOD_CTRL,
                                          TERMKEY_KEYMOD_CTRL, TERMKEY_KEYMOD_ALT};
        mods |= GROUP_MODS[(n - 1) / 12];
        n = (n - 1) % 12 + 1;
    }
    if (n >= 1 && n <= 10) {
        int base = 0x3B;
        if (mods & TERMKEY_KEYMOD_ALT)
            base = 0x68;
        else if (mods & TERMKEY_KEYMOD_CTRL)
            base = 0x5E;
        else if (mods & TERMKEY_KEYMOD_SHIFT)
            base = 0x54;
        return word(uint8_t(base + n - 1), 0);
    }
    if (n == 11 || n == 12) {
        int base = 0x85;
        if (mods & TERMKEY_KEYMOD_ALT)
            base = 0x8B;
        else if (mods & TERMKEY_KEYMOD_CTRL)
            base = 0x89;
        else if (mods & TERMKEY_KEYMOD_SHIFT)
            base = 0x87;
        return word(uint8_t(base + n - 11), 0);
    }
    return 0;
}

struct SymKey {
    TermKeySym sym;
    uint16_t plain;
    uint16_t ctrl;  // 0: Ctrl makes no difference
};

constexpr SymKey SYMS[] = {
    {TERMKEY_SYM_ENTER, 0x1C0D, 0x1C0A},
    {TERMKEY_SYM_BACKSPACE, 0x0E08, 0x0E7F},
    {TERMKEY_SYM_DEL, 0x0E08, 0x0E7F},  // the DEL byte most terminals send for Backspace
    {TERMKEY_SYM_TAB, 0x0F09, 0},
    {TERMKEY_SYM_ESCAPE, 0x011B, 0},
    {TERMKEY_SYM_SPACE, 0x3920, 0x0300},
    {TERMKEY_SYM_UP, 0x4800, 0x8D00},
    {TERMKEY_SYM_DOWN, 0x5000, 0x9100},
    {TERMKEY_SYM_LEFT, 0x4B00, 0x7300},
    {TERMKEY_SYM_RIGHT, 0x4D00, 0x7400},
    {TERMKEY_SYM_BEGIN, 0x4C00, 0},
    {TERMKEY_SYM_HOME, 0x4700, 0x7700},
    {TERMKEY_SYM_FIND, 0x4700, 0x7700},  // ESC [ 1 ~ on some terminals
    {TERMKEY_SYM_END, 0x4F00, 0x7500},
    {TERMKEY_SYM_SELECT, 0x4F00, 0x7500},  // ESC [ 4 ~ on some terminals
    {TERMKEY_SYM_PAGEUP, 0x4900, 0x8400},
    {TERMKEY_SYM_PAGEDOWN, 0x5100, 0x7600},
    {TERMKEY_SYM_INSERT, 0x5200, 0},
    {TERMKEY_SYM_DELETE, 0x5300, 0},
};

uint16_t from_symbol(TermKeySym sym, int mods) {
    if (sym == TERMKEY_SYM_TAB && (mods & TERMKEY_KEYMOD_SHIFT)) return 0x0F00;
    for (const SymKey& s : SYMS)
        if (s.sym == sym) return (mods & TERMKEY_KEYMOD_CTRL) && s.ctrl ? s.ctrl : s.plain;
    return 0;
}

}  // namespace

uint16_t bios_key_from_termkey(const TermKeyKey& key) {
    switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
        return from_unicode(uint32_t(key.code.codepoint), key.modifiers);
    case TERMKEY_TYPE_FUNCTION:
        return from_function(key.code.number, key.modifiers);
    case TERMKEY_TYPE_KEYSYM:
        return from_symbol(key.code.sym, key.modifiers);
    default:
        return 0;  // mouse, position reports and the like
    }
}

TermKey* console_keys_new(const char* term) {
    if (!term || !*term) term = "xterm";
    return termkey_new_abstract(
        term, TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_CONVERTKP | TERMKEY_FLAG_NOTERMIOS);
}

int console_keys_feed(TermKey* tk, const char* bytes, size_t len, uint16_t* out, int max,
                      bool flush) {
    int n = 0;
    TermKeyKey key;
    for (;;) {
        // The decoder's buffer is finite: push what it takes, drain, repeat.
        size_t taken = len ? termkey_push_bytes(tk, bytes, len) : 0;
        if (taken == size_t(-1)) taken = 0;
        bytes += taken;
        len -= taken;
        TermKeyResult r;
        while ((r = termkey_getkey(tk, &key)) == TERMKEY_RES_KEY) {
            uint16_t w = bios_key_from_termkey(key);
            if (w && n < max) out[n++] = w;
        }
        if (len == 0 || taken == 0) {
            if (r == TERMKEY_RES_AGAIN && flush) {
                while (termkey_getkey_force(tk, &key) == TERMKEY_RES_KEY) {
                    uint16_t w = bios_key_from_termkey(key);
                    if (w && n < max) out[n++] = w;
                }
            }
            return n;
        }
    }
}

}  // namespace pc::host
