// The sysop's terminal as the PC's screen and keyboard. The terminal is in
// raw mode on the alternate screen while the door runs, and it is given back
// on every way out: console_stop, exit, a fatal signal, and around a shell.
// The terminal is the door's own from the start, or one lent at run time by
// a sysop who attached to a headless node (spy_socket.cpp): that one goes
// back on the detach key or when it closes.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <string>

#include "door/platform/host/console_keys.h"
#include "door/platform/host/console_render.h"
#include "door/platform/host/cp437.h"
#include "door/platform/host/event_log.h"
#include "door/platform/host/host.h"
#include "door/platform/host/signals.h"

namespace pc::host {
namespace {

constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

struct Console {
    bool active = false;
    bool suspended = false;
    ConsoleIo io{};
    int in_fd = -1, out_fd = -1;
    bool out_dead = false;  // the terminal refused output: stop drawing
    TermKey* keys = nullptr;
    RenderShadow shadow;
    uint32_t last_generation = 0;
    uint32_t last_bells = 0;
    int rows = SCREEN_ROWS, cols = SCREEN_COLS;
    bool key_pending = false;  // an incomplete sequence (a lone ESC?) waits
    Nanos key_deadline_real = 0;
    EventId key_event = 0;
    // Keys decoded but not yet in the keyboard buffer: a paste is longer
    // than the 15 keys the BIOS keeps.
    std::deque<uint16_t> held_keys;
    bool taken = false;  // raw mode on the alternate screen now
    int warned_rows = SCREEN_ROWS, warned_cols = SCREEN_COLS;  // size last warned about
    std::string deferred_warnings;  // for a standard error that is this terminal
    bool lent = false;              // a spy's terminal, not the door's own
    bool lent_over = false;         // its detach key came, or it closed
    // Words over the last visible row of a terminal too small for the PC's
    // screen, for a while after the door's screen is up there.
    std::string small_note;
    Nanos small_note_until = 0;  // 0: not shown yet
    EventId small_note_event = 0;
};

Console con;

// Read by the fatal-signal handler: plain values only.
volatile sig_atomic_t saved_valid = 0;
volatile sig_atomic_t terminal_raw = 0;
volatile sig_atomic_t fatal_in_fd = -1, fatal_out_fd = -1;
termios saved_termios;

std::atomic<int> resized{0};

// Signals whose default action ends the process: the terminal must be given
// back first. The termination requests (SIGINT, SIGTERM, SIGHUP) are breaks
// instead (signals.cpp). The first four are the faults an instruction raises.
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE,  SIGILL, SIGABRT,
                                 SIGQUIT, SIGSYS, SIGXCPU, SIGXFSZ};
constexpr int FAULT_SIGNALS = 4;
constexpr int FATAL_COUNT = int(sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]);
struct sigaction previous_fatal[FATAL_COUNT];
bool fatal_installed = false;
bool atexit_registered = false;

Nanos real_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * NS_PER_SEC + Nanos(ts.tv_nsec);
}

// Async-signal-safe: write() and tcsetattr() only.
void give_terminal_back_now() {
    if (!terminal_raw) return;
    terminal_raw = 0;
    if (fatal_out_fd >= 0) {
        ssize_t ignored = write(fatal_out_fd, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
        (void)ignored;
    }
    if (saved_valid && fatal_in_fd >= 0) tcsetattr(fatal_in_fd, TCSANOW, &saved_termios);
}

void on_fatal_signal(int sig, siginfo_t* info, void*) {
    give_terminal_back_now();
    bool fault = false;
    for (int i = 0; i < FATAL_COUNT; ++i)
        if (FATAL_SIGNALS[i] == sig) {
            sigaction(sig, &previous_fatal[i], nullptr);
            fault = i < FAULT_SIGNALS;
        }
    // A fault raised by an instruction happens again when the handler
    // returns and then reaches the previous handler with its own details;
    // every other signal (sent, or a limit the kernel reports) must be
    // raised again.
    if (!(fault && info && info->si_code > 0)) raise(sig);
}

void on_resize(int) { resized.store(1); }

void install_process_hooks() {
    if (!fatal_installed) {
        struct sigaction sa {};
        sa.sa_sigaction = on_fatal_signal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < FATAL_COUNT; ++i) sigaction(FATAL_SIGNALS[i], &sa, &previous_fatal[i]);
        struct sigaction wa {};
        wa.sa_handler = on_resize;
        wa.sa_flags = SA_RESTART;
        sigemptyset(&wa.sa_mask);
        sigaction(SIGWINCH, &wa, nullptr);
        fatal_installed = true;
    }
    if (!atexit_registered) {
        // A lent terminal is given back by the spy's own exit hook, which
        // runs after the door's farewell and knows the exit status.
        std::atexit([] {
            if (!con.lent) console_stop();
        });
        atexit_registered = true;
    }
}

void write_all(const char* data, size_t len) {
    if (con.out_dead || con.out_fd < 0) return;
    while (len) {
        ssize_t n = write(con.out_fd, data, len);
        if (n > 0) {
            data += n;
            len -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{con.out_fd, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0) {
                con.out_dead = true;
                return;
            }
        } else {
            con.out_dead = true;
            return;
        }
    }
}

void write_all(const std::string& s) { write_all(s.data(), s.size()); }

bool enter_raw_mode() {
    if (!saved_valid) return false;
    termios raw = saved_termios;
    raw.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | INPCK);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(con.in_fd, TCSANOW, &raw) != 0) return false;
    terminal_raw = 1;
    return true;
}

void leave_raw_mode() {
    if (saved_valid) tcsetattr(con.in_fd, TCSADRAIN, &saved_termios);
    terminal_raw = 0;
}

void write_stderr(const std::string& text) {
    ssize_t ignored = write(2, text.data(), text.size());
    (void)ignored;
}

void write_deferred_warnings() {
    if (con.deferred_warnings.empty()) return;
    write_stderr(con.deferred_warnings);
    con.deferred_warnings.clear();
}

void query_size() {
    winsize ws{};
    if (ioctl(con.out_fd, TIOCGWINSZ, &ws) != 0 && ioctl(con.in_fd, TIOCGWINSZ, &ws) != 0)
        ws = winsize{};
    con.rows = ws.ws_row ? ws.ws_row : SCREEN_ROWS;
    con.cols = ws.ws_col ? ws.ws_col : SCREEN_COLS;
}

// How long the words about a small terminal stay over its last row.
constexpr Nanos SMALL_NOTE_TIME = 6 * NS_PER_SEC;
// White on red, like nothing the door draws on its status rows.
constexpr uint8_t SMALL_NOTE_ATTR = 0x4F;
// ESC 7 and ESC 8: the frame's cursor and colours kept around the words.
constexpr char SAVE_CURSOR[] = "\0337";
constexpr char RESTORE_CURSOR[] = "\033[0m\0338";

void small_note_over(void*) {
    con.small_note_event = 0;
    if (con.small_note.empty() || con.small_note_until == 0 || now() < con.small_note_until) return;
    con.small_note.clear();
    con.shadow.valid = false;  // the row under the words is drawn again
}

// The words over the last visible row, after whatever the frame drew there.
void draw_small_note(std::string& out) {
    if (con.small_note.empty() || con.rows < 1 || con.cols < 1) return;
    if (con.small_note_until == 0) {
        con.small_note_until = now() + SMALL_NOTE_TIME;
        con.small_note_event = schedule_at(con.small_note_until, small_note_over, nullptr);
    }
    std::string text = con.small_note;
    text.resize(size_t(con.cols), ' ');
    out += SAVE_CURSOR;
    out += "\x1b[" + std::to_string(con.rows) + ";1H" + sgr_for_attr(SMALL_NOTE_ATTR) + text;
    out += RESTORE_CURSOR;
}

// "row 25", "rows 24-25": the PC's rows or columns past the terminal's edge.
std::string cut_off(const char* one, const char* many, int shown, int whole) {
    if (shown + 1 == whole) return std::string(one) + " " + std::to_string(whole);
    return std::string(many) + " " + std::to_string(shown + 1) + "-" + std::to_string(whole);
}

// The words must fit the one row they are drawn on, or the part that says
// what is missing is itself cut off: the longest form that fits is taken
// (the log and standard error have the whole warning).
std::string small_note_words(int cols, int rows) {
    std::string size = std::to_string(cols) + "x" + std::to_string(rows);
    std::string lost;
    if (rows < SCREEN_ROWS) lost = cut_off("row", "rows", rows, SCREEN_ROWS);
    if (cols < SCREEN_COLS)
        lost += (lost.empty() ? "" : " and ") + cut_off("column", "columns", cols, SCREEN_COLS);
    bool one = lost.find('-') == std::string::npos && lost.find(" and ") == std::string::npos;
    lost += one ? " is not shown" : " are not shown";
    const std::string forms[] = {
        " The terminal is " + size + ", smaller than the door's 80x25: " + lost,
        " Terminal " + size + ", door 80x25: " + lost,
        " Terminal " + size + ", door 80x25",
    };
    for (const std::string& words : forms)
        if (words.size() <= size_t(cols)) return words;
    return forms[2];
}

// The door goes on in a small terminal (the top-left part is drawn); the
// sysop is told once for each size below the PC's screen: over the
// terminal's last row for a while, in the log, and on standard error (after
// the door's screen when that is this terminal).
void check_size() {
    query_size();
    bool small = con.rows < SCREEN_ROWS || con.cols < SCREEN_COLS;
    if (!small) {
        con.warned_rows = SCREEN_ROWS;
        con.warned_cols = SCREEN_COLS;
        return;
    }
    if (con.rows == con.warned_rows && con.cols == con.warned_cols) return;
    con.warned_rows = con.rows;
    con.warned_cols = con.cols;
    std::string size =
        std::to_string(con.cols) + " columns by " + std::to_string(con.rows) + " rows";
    std::string words =
        "the terminal is " + size +
        ", smaller than the door's screen of 80 by 25: only the top-left part is shown" +
        " (rows 24 and 25 hold the sysop's status rows); the door goes on";
    event_log_write("warning: " + words);
    console_warn(std::string(program_invocation_short_name) + ": warning: " + words + "\n");
    con.small_note = small_note_words(con.cols, con.rows);
    con.small_note_until = 0;
    if (con.small_note_event) cancel_event(con.small_note_event);
    con.small_note_event = 0;
}

constexpr uint16_t KEY_CTRL_C = 0x2E03;
// Ctrl-]: the telnet habit for "give me my terminal back". Nothing in the
// door reads it, so on a lent terminal it can be the detach key.
constexpr uint16_t KEY_DETACH = 0x1B1D;

// Into the keyboard buffer as far as it has room; true when a key went in.
bool feed_held_keys() {
    bool fed = false;
    while (!con.held_keys.empty() && con.io.push_key && con.io.push_key(con.held_keys.front())) {
        con.held_keys.pop_front();
        fed = true;
    }
    return fed;
}

void push_keys(const uint16_t* keys, int n) {
    for (int i = 0; i < n; ++i) {
        // Whatever was typed after the detach key is the sysop's own
        // terminal's business again, not the door's.
        if (con.lent && (con.lent_over || keys[i] == KEY_DETACH)) {
            con.lent_over = true;
            break;
        }
        // The sysop's Ctrl-Break, never a key: it acts at once, as the PC's
        // keyboard interrupt does, ahead of any keys still waiting.
        if (keys[i] == KEY_CTRL_C)
            request_break();
        else if (con.io.push_key)
            con.held_keys.push_back(keys[i]);
    }
    feed_held_keys();
}

void key_wait_event(void*);

// After the decoder's wait time an incomplete sequence is what it is: a lone
// ESC is the Esc key, ESC and a letter were Alt and that letter.
void flush_pending_key() {
    if (!con.key_pending || !con.keys) return;
    if (real_now_ns() < con.key_deadline_real) return;
    con.key_pending = false;
    uint16_t keys[16];
    int n = console_keys_feed(con.keys, nullptr, 0, keys, 16, true);
    push_keys(keys, n);
}

void key_wait_event(void*) {
    con.key_event = 0;
    if (!con.key_pending) return;
    flush_pending_key();
    // The clock may run faster than real time: look again shortly.
    if (con.key_pending)
        con.key_event = schedule_at(now() + NS_PER_MS * Nanos(termkey_get_waittime(con.keys)),
                                    key_wait_event, nullptr);
}

void on_input(void*) {
    char buf[512];
    ssize_t n = read(con.in_fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        unwatch_fd(con.in_fd);  // the terminal is gone; keep the wait from spinning
        if (con.lent) con.lent_over = true;
        return;
    }
    if (n < 0 || !con.keys) return;
    uint16_t keys[512];
    int k = 0;
    if (con.io.charset == TerminalCharset::Cp437) {
        // The decoder reads UTF-8: the code page's bytes go in as their glyphs
        // (at most 3 bytes each, so 512 bytes give at most 512 keys).
        std::string utf8 = cp437_input_as_utf8(buf, size_t(n));
        k = console_keys_feed(con.keys, utf8.data(), utf8.size(), keys, 512, false);
    } else {
        k = console_keys_feed(con.keys, buf, size_t(n), keys, 512, false);
    }
    push_keys(keys, k);
    TermKeyKey probe;
    if (termkey_getkey(con.keys, &probe) == TERMKEY_RES_AGAIN) {
        con.key_pending = true;
        int wait_ms = termkey_get_waittime(con.keys);
        con.key_deadline_real = real_now_ns() + Nanos(wait_ms) * NS_PER_MS;
        if (con.key_event) cancel_event(con.key_event);
        con.key_event = schedule_at(now() + Nanos(wait_ms) * NS_PER_MS, key_wait_event, nullptr);
    } else {
        con.key_pending = false;
    }
}

void take_terminal() {
    enter_raw_mode();
    write_all(ENTER_SCREEN, sizeof ENTER_SCREEN - 1);
    con.taken = true;
    // After the door's screen is up: a warning written before it would be
    // wiped or scrolled away, so it shows over the screen and again after.
    check_size();
    con.shadow.valid = false;  // whatever was there is gone: draw every cell
    watch_fd(con.in_fd, on_input, nullptr);
}

// Also runs from the exit hook, when the event queue may already be gone:
// a key event still queued finds nothing pending and does nothing.
void release_terminal() {
    unwatch_fd(con.in_fd);
    con.key_pending = false;
    write_all(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    leave_raw_mode();
    con.taken = false;
}

// On the PC the program's last screen stays when it ends (a farewell, a
// start-up failure): leave its text on the main screen, below the prompt
// the program was started from.
void leave_last_screen() {
    const uint8_t* cells = con.io.cells();
    if (!cells) return;
    std::string rows[SCREEN_ROWS];
    int last_row = -1;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        rows[r] = screen_row_text(cells, r, con.io.charset);
        if (!rows[r].empty()) last_row = r;
    }
    std::string text;
    for (int r = 0; r <= last_row; ++r) {
        text += rows[r];
        text += "\r\n";
    }
    write_all(text);
}

bool start_on(const ConsoleIo& io, int in_fd, int out_fd, const char* term, bool lent) {
    if (con.active || !io.cells || !io.cursor || !io.generation || in_fd < 0 || out_fd < 0)
        return false;
    con = Console{};
    con.io = io;
    con.in_fd = in_fd;
    con.out_fd = out_fd;
    con.lent = lent;
    saved_valid = tcgetattr(in_fd, &saved_termios) == 0;
    fatal_in_fd = in_fd;
    fatal_out_fd = out_fd;
    con.keys = console_keys_new(term);
    if (!con.keys) con.keys = console_keys_new("xterm");
    con.last_bells = io.bells ? io.bells() : 0;
    install_process_hooks();
    resized.store(0);
    con.active = true;
    take_terminal();
    return true;
}

void stop(bool leave_last) {
    if (!con.active) return;
    if (!con.suspended) {
        release_terminal();
        if (leave_last) leave_last_screen();
    }
    write_deferred_warnings();
    con.suspended = false;
    set_terminal_interrupts_for_child(false);
    if (con.keys) termkey_destroy(con.keys);
    con.keys = nullptr;
    con.held_keys.clear();
    con.active = false;
    con.lent = false;
    con.lent_over = false;
    fatal_in_fd = -1;
    fatal_out_fd = -1;
    saved_valid = 0;
}

}  // namespace

bool console_start(const ConsoleIo& io, int in_fd, int out_fd) {
    return start_on(io, in_fd, out_fd, std::getenv("TERM"), false);
}

bool console_lend(const ConsoleIo& io, int fd, const char* term) {
    if (!term || !*term) term = std::getenv("TERM");
    if (!start_on(io, fd, fd, term, true)) return false;
    console_present();  // the whole screen at once, not at the next wait
    return true;
}

bool console_lent() { return con.active && con.lent; }

bool console_lent_over() { return con.active && con.lent && con.lent_over; }

int console_lent_fd() { return con.active && con.lent ? con.in_fd : -1; }

void console_give_back() {
    if (con.active && con.lent) stop(false);
}

void console_note_resize() { resized.store(1); }

bool console_present() {
    if (!con.active || con.suspended) return false;
    flush_pending_key();
    bool fed = feed_held_keys();
    if (resized.exchange(0)) {
        check_size();
        con.shadow.valid = false;
    }
    if (con.io.bells) {
        uint32_t b = con.io.bells();
        if (b > con.last_bells) write_all("\a", 1);
        con.last_bells = b;
    }
    uint32_t gen = con.io.generation();
    if (con.shadow.valid && gen == con.last_generation) return fed;
    int row = -1, col = -1;
    con.io.cursor(&row, &col);
    std::string out;
    if (render_frame(con.shadow, con.io.cells(), row, col, con.rows, con.cols, out, con.io.charset))
        draw_small_note(out);
    write_all(out);
    con.last_generation = gen;
    return fed;
}

void console_stop() { stop(true); }

void console_suspend() {
    if (!con.active || con.suspended) return;
    release_terminal();
    write_deferred_warnings();
    con.suspended = true;
    set_terminal_interrupts_for_child(true);
}

void console_resume() {
    if (!con.active || !con.suspended) return;
    set_terminal_interrupts_for_child(false);
    con.suspended = false;
    // Whatever the decoder held from before the shell is stale.
    if (con.keys) {
        TermKeyKey k;
        while (termkey_getkey_force(con.keys, &k) == TERMKEY_RES_KEY) {
        }
    }
    take_terminal();
    console_present();
}

// While the door's screen is up on a terminal that is standard error too, a
// full redraw would wipe the words before anyone read them.
void console_warn(const std::string& text) {
    if (text.empty()) return;
    if (con.taken && isatty(2))
        con.deferred_warnings += text;
    else
        write_stderr(text);
}

TerminalCharset locale_charset() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return charset_for_locale(value);
    }
    return TerminalCharset::Utf8;
}

}  // namespace pc::host
