// The sysop's terminal as the PC's screen and keyboard. The terminal is in
// raw mode on the alternate screen while the door runs, and it is given back
// on every way out: console_stop, exit, a fatal signal, and around a shell.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console_keys.h"
#include "console_render.h"
#include "cp437.h"
#include "host.h"
#include "signals.h"

namespace pc::host {
namespace {

constexpr char ENTER_SCREEN[] = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

struct Console {
    bool active = false;
    bool suspended = false;
    ConsoleIo io{};
    int in_fd = -1, out_fd = -1;
    bool out_dead = false;           // the terminal refused output: stop drawing
    TermKey* keys = nullptr;
    RenderShadow shadow;
    uint32_t last_generation = 0;
    uint32_t last_bells = 0;
    int rows = SCREEN_ROWS, cols = SCREEN_COLS;
    bool key_pending = false;        // an incomplete sequence (a lone ESC?) waits
    Nanos key_deadline_real = 0;
    EventId key_event = 0;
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
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGSYS, SIGXCPU, SIGXFSZ};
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
        struct sigaction sa{};
        sa.sa_sigaction = on_fatal_signal;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < FATAL_COUNT; ++i) sigaction(FATAL_SIGNALS[i], &sa, &previous_fatal[i]);
        struct sigaction wa{};
        wa.sa_handler = on_resize;
        wa.sa_flags = SA_RESTART;
        sigemptyset(&wa.sa_mask);
        sigaction(SIGWINCH, &wa, nullptr);
        fatal_installed = true;
    }
    if (!atexit_registered) {
        std::atexit([] { console_stop(); });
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
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | INPCK);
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

void query_size() {
    winsize ws{};
    if (ioctl(con.out_fd, TIOCGWINSZ, &ws) != 0 && ioctl(con.in_fd, TIOCGWINSZ, &ws) != 0) ws = winsize{};
    con.rows = ws.ws_row ? ws.ws_row : SCREEN_ROWS;
    con.cols = ws.ws_col ? ws.ws_col : SCREEN_COLS;
}

constexpr uint16_t KEY_CTRL_C = 0x2E03;

void push_keys(const uint16_t* keys, int n) {
    for (int i = 0; i < n; ++i) {
        if (keys[i] == KEY_CTRL_C) {
            request_break();   // the sysop's Ctrl-Break, never a key
            continue;
        }
        if (con.io.push_key) con.io.push_key(keys[i]);   // a full buffer drops it, as on the PC
    }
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
        unwatch_fd(con.in_fd);   // the terminal is gone; keep the wait from spinning
        return;
    }
    if (n < 0 || !con.keys) return;
    uint16_t keys[512];
    int k = console_keys_feed(con.keys, buf, size_t(n), keys, 512, false);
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
    query_size();
    con.shadow.valid = false;   // whatever was there is gone: draw every cell
    watch_fd(con.in_fd, on_input, nullptr);
}

// Also runs from the exit hook, when the event queue may already be gone:
// a key event still queued finds nothing pending and does nothing.
void release_terminal() {
    unwatch_fd(con.in_fd);
    con.key_pending = false;
    write_all(LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
    leave_raw_mode();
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
        rows[r] = screen_row_text(cells, r);
        if (!rows[r].empty()) last_row = r;
    }
    std::string text;
    for (int r = 0; r <= last_row; ++r) {
        text += rows[r];
        text += "\r\n";
    }
    write_all(text);
}

}  // namespace

bool console_start(const ConsoleIo& io, int in_fd, int out_fd) {
    if (con.active || !io.cells || !io.cursor || !io.generation || in_fd < 0 || out_fd < 0) return false;
    con = Console{};
    con.io = io;
    con.in_fd = in_fd;
    con.out_fd = out_fd;
    saved_valid = tcgetattr(in_fd, &saved_termios) == 0;
    fatal_in_fd = in_fd;
    fatal_out_fd = out_fd;
    const char* term = std::getenv("TERM");
    con.keys = console_keys_new(term);
    if (!con.keys) con.keys = console_keys_new("xterm");
    con.last_bells = io.bells ? io.bells() : 0;
    install_process_hooks();
    resized.store(0);
    con.active = true;
    take_terminal();
    return true;
}

void console_present() {
    if (!con.active || con.suspended) return;
    flush_pending_key();
    if (resized.exchange(0)) {
        query_size();
        con.shadow.valid = false;
    }
    if (con.io.bells) {
        uint32_t b = con.io.bells();
        if (b > con.last_bells) write_all("\a", 1);
        con.last_bells = b;
    }
    uint32_t gen = con.io.generation();
    if (con.shadow.valid && gen == con.last_generation) return;
    int row = -1, col = -1;
    con.io.cursor(&row, &col);
    std::string out;
    render_frame(con.shadow, con.io.cells(), row, col, con.rows, con.cols, out);
    write_all(out);
    con.last_generation = gen;
}

void console_stop() {
    if (!con.active) return;
    if (!con.suspended) {
        release_terminal();
        leave_last_screen();
    }
    con.suspended = false;
    set_terminal_interrupts_for_child(false);
    if (con.keys) termkey_destroy(con.keys);
    con.keys = nullptr;
    con.active = false;
    fatal_in_fd = -1;
    fatal_out_fd = -1;
    saved_valid = 0;
}

void console_suspend() {
    if (!con.active || con.suspended) return;
    release_terminal();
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
        while (termkey_getkey_force(con.keys, &k) == TERMKEY_RES_KEY) {}
    }
    take_terminal();
    console_present();
}

}  // namespace pc::host
