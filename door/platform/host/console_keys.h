// The sysop's keys as the PC's keyboard BIOS reports them: one key word,
// scan code x 256 + character code (character 0 for an extended key).
// The terminal's escape sequences are decoded by libtermkey; this is only
// the mapping of its keys onto the PC's codes.
#pragma once
#include <termkey.h>
#include <cstddef>
#include <cstdint>

namespace pc::host {

// The BIOS key word for a decoded key, or 0 when the PC keyboard has no such
// key (it is then dropped). Examples: 'a' 1E61h, Enter 1C0Dh, Backspace and
// DEL 0E08h, Esc 011Bh, F1 3B00h, Alt-H 2300h, Ctrl-C 2E03h, cursor up 4800h.
uint16_t bios_key_from_termkey(const TermKeyKey& key);

// A decoder that is fed bytes by hand (no descriptor of its own, no termios)
// and is set up as the console's: UTF-8 input, keypad keys as plain keys.
// `term` picks the terminfo entry (TERM); null or empty means "xterm".
TermKey* console_keys_new(const char* term);

// Feeds `len` bytes and stores the key words of the keys completed so far
// (keys without a PC code are dropped) into `out`, at most `max`. With
// `flush`, an incomplete sequence left at the end is taken as it stands (a
// lone ESC is the Esc key), as the console does after the decoder's wait
// time. Returns the number of key words stored.
int console_keys_feed(TermKey* tk, const char* bytes, size_t len, uint16_t* out, int max,
                      bool flush);

}  // namespace pc::host
