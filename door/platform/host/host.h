// Bridges from the virtual PC to the real machine: the host clock with its
// descriptor poll, the sysop's terminal, signals, the screen dump. Nothing
// here knows a chip or a DOS service; the machine hands in what it needs.
#pragma once
#include <cstdint>

#include "../cpu/clock.h"

namespace pc::host {

// Monotonic host clock, sped up by `scale` (DOORPC_TIME_SCALE). Its
// wait_until blocks in poll() on the watched descriptors, so a waiting door
// costs nothing and a byte that arrives wakes it at once.
Clock* host_clock(double scale);

// Descriptors the clock's wait watches; on_ready runs when one is readable.
void watch_fd(int fd, void (*on_ready)(void* ctx), void* ctx);
void unwatch_fd(int fd);

// What the console shows and where its keys go.
struct ConsoleIo {
    const uint8_t* (*cells)();        // 25 x 80 (character, attribute) pairs
    void (*cursor)(int* row, int* col);
    uint32_t (*generation)();         // changes with every cell or cursor change
    uint32_t (*bells)();              // BELs sounded so far
    bool (*push_key)(uint16_t key);   // BIOS key word into the keyboard buffer
};

// The sysop's terminal: raw mode, redraw of changed cells when the program
// waits, keys decoded into BIOS key words. Restored by console_stop, at exit
// and on fatal signals.
bool console_start(const ConsoleIo& io, int in_fd, int out_fd);
void console_present();              // redraw what changed now
void console_stop();
void console_suspend();              // around a DOS shell: terminal to the child
void console_resume();


// The 25 rows as UTF-8 text (code page 437 glyphs), one line each.
bool write_screen_dump(const char* path, const uint8_t* cells);
// Code page 437 byte to its Unicode code point.
uint32_t cp437_to_unicode(uint8_t ch);

// SIGINT and SIGTERM become break requests; SIGHUP likewise.
void install_signal_handlers();
bool take_break_request();

}  // namespace pc::host
