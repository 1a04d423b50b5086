// Bridges from the virtual PC to the real machine: the host clock with its
// descriptor poll, the sysop's terminal, signals, the screen dump. Nothing
// here knows a chip or a DOS service; the machine hands in what it needs.
#pragma once
#include <cstdint>
#include <string>

#include "door/platform/cpu/clock.h"
#include "door/platform/host/cp437.h"

namespace pc::host {

// Monotonic host clock, sped up by `scale` (DOORPC_TIME_SCALE): virtual
// nanoseconds = real elapsed nanoseconds x scale (a scale that is not a
// positive number counts as 1). Its epoch is the local date and time when it
// was started. Its wait_until blocks in poll() on the watched descriptors,
// so a waiting door costs nothing and a byte that arrives wakes it at once;
// it returns at the deadline, after running the callbacks of descriptors
// that became readable, or early on a signal. There is one host clock: each
// call starts it again from zero and returns the same object.
Clock* host_clock(double scale);

// What is left to wait for, nobody waits for: the caller's line is gone for
// good and no real modem stands on it, or the program was told to end
// (SIGTERM, SIGINT: told_to_end_now, which hurries the clock by itself).
// From then on the host clock runs HOST_HURRY_SCALE times faster, without
// a jump: the door's carrier checks, hang-up steps and pauses take their
// usual course in its own time (the same farewell, write-back, log line
// and exit status), and a small part of it in the host's, so the node is
// free within a second. A wait for something outside the machine (a child
// program, another node's lock: below) keeps the real pace. It stays
// hurried until host_clock starts it again.
constexpr uint32_t HOST_HURRY_SCALE = 50;
void clock_hurry();
bool clock_hurried();
// While a child program runs (the sysop's shell), its time is the sysop's
// and passes at the real pace even on a hurried clock: the door's time
// keeping must not see minutes go by for every second of it.
void clock_keep_real_pace(bool on);
// The same for the next `real_ns` of real time: another process holds a
// file the program wants (a sharing violation), and its retries wait for
// that process, not for the machine. A later call extends it.
void clock_real_pace_for(Nanos real_ns);

// Descriptors the clock's wait watches; on_ready runs when one is readable
// (end of stream and errors included: the owner reads and unwatches). A
// second watch of the same descriptor replaces the first.
void watch_fd(int fd, void (*on_ready)(void* ctx), void* ctx);
void unwatch_fd(int fd);
// Instead of reading it: only the peer going away (the far end closed or
// reset, a terminal hung up) runs on_hangup, while bytes wait unread in the
// kernel. unwatch_fd and watch_fd end it.
void watch_fd_hangup(int fd, void (*on_hangup)(void* ctx), void* ctx);
// The same for room to write (a descriptor may be watched both ways).
void watch_fd_writable(int fd, void (*on_writable)(void* ctx), void* ctx);
void unwatch_fd_writable(int fd);

// Runs before every wait of the clock: output that was gathered goes out
// there. A hook returns true when it changed something the machine should
// see at once (the wait then only looks at the descriptors and returns).
void add_wait_hook(bool (*fn)(void* ctx), void* ctx);
void remove_wait_hook(bool (*fn)(void* ctx), void* ctx);

// What the console shows and where its keys go.
struct ConsoleIo {
    const uint8_t* (*cells)();           // 25 x 80 (character, attribute) pairs
    void (*cursor)(int* row, int* col);  // 0-based, as the BIOS keeps it
    uint32_t (*generation)();            // changes with every cell or cursor change
    uint32_t (*bells)();                 // BELs sounded so far (may be null)
    // BIOS key word into the keyboard buffer (may be null); false when the
    // buffer is full: the console holds the key and offers it again later.
    bool (*push_key)(uint16_t key);
    TerminalCharset charset = TerminalCharset::Utf8;  // what the terminal takes
};

// The sysop's terminal: raw mode, redraw of changed cells when the program
// waits, keys decoded into BIOS key words. Keys the keyboard buffer has no
// room for are held, in order and without limit, and fed to it as it
// drains, so a paste of any length arrives whole. A terminal smaller than
// 80 x 25 gets a warning on standard error, at start and after each resize
// to a smaller size (while the terminal shows the door, a warning bound for
// a terminal waits until the terminal is given back). Restored by
// console_stop, at exit and on fatal signals. False when already started or
// io lacks cells, cursor or generation. in_fd need not be a terminal (then
// no raw mode).
bool console_start(const ConsoleIo& io, int in_fd, int out_fd);
// The same on a terminal a sysop lends a headless door at run time (fd is
// read and written; `term` names its type, null or empty: TERM). The whole
// screen is drawn at once. Ctrl-] there is no key for the door: it asks for
// the terminal back (console_lent_over), as does the terminal closing.
// console_give_back restores it without leaving the door's last screen on
// it; console_stop (at the end of the program) leaves it. The caller owns fd.
bool console_lend(const ConsoleIo& io, int fd, const char* term);
bool console_lent();
bool console_lent_over();
int console_lent_fd();  // -1 unless lent: the shell's terminal then
void console_give_back();
// The lent terminal changed size (its own SIGWINCH is not the door's).
void console_note_resize();
// Redraw what changed now and feed held keys (the idle hook); BEL -> "\a".
// True when held keys went into the keyboard buffer.
bool console_present();
void console_stop();     // idempotent
void console_suspend();  // around a DOS shell: cooked mode, main screen
void console_resume();   // raw mode again, every cell redrawn

// Words for the sysop on standard error: at once, or, while the console has
// the terminal and standard error is a terminal, when it gives it back.
void console_warn(const std::string& text);

// The charset of the process's locale: the first of LC_ALL, LC_CTYPE and
// LANG that is set and not empty (charset_for_locale); UTF-8 without one.
TerminalCharset locale_charset();

// The 25 rows as UTF-8 text (code page 437 glyphs), one line each ending in
// "\n", trailing blanks trimmed. True when the whole file was written.
bool write_screen_dump(const char* path, const uint8_t* cells);

// SIGINT, SIGTERM and SIGHUP become break requests (an async-safe flag that
// take_break_request returns and clears); SIGPIPE is ignored. While a shell
// has the terminal, the interrupt key typed there is the child's alone.
// Once a caller's line is up (set_hangup_drops_carrier), SIGHUP is a hang-up
// instead: take_hangup_request returns and clears it, and the line's
// carrier drops, so the door ends the way it does when a caller leaves.
// A break that came with a hang-up (SIGHUP, then SIGTERM, as a BBS sends
// them) is held until the hang-up has been taken.
void install_signal_handlers();
bool take_break_request();
// A SIGTERM or SIGINT has come: the program is to be gone, and the end
// waits for nothing it need not (the last output gets one try, no linger).
bool told_to_end_now();
void set_hangup_drops_carrier(bool on);
bool take_hangup_request();
// The last of SIGINT, SIGTERM and SIGHUP that came for the program; 0: none.
int last_break_signal();

}  // namespace pc::host
