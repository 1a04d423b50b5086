// The byte paths of a connection: gathered output written without ever
// blocking, input read only as far as the owner has room, the end of the
// call noticed from either direction, and the descriptors given back as
// they were found.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "door/platform/host/connection_internal.h"
#include "door/platform/host/host.h"

namespace pc::host {
namespace {

constexpr size_t READ_CHUNK = 4096;

std::vector<Connection*>& live() {
    static std::vector<Connection*>* v = new std::vector<Connection*>;
    return *v;
}

bool hook_installed = false;

void stop_watching(Connection& c) {
    if (c.in_fd >= 0) unwatch_fd(c.in_fd);
    if (c.out_fd >= 0) unwatch_fd_writable(c.out_fd);
    c.reading = false;
}

void restore(Connection& c);

// Our own descriptors close with the call (a device's settings given back
// first); inherited ones stay open for the program that gave them.
void close_owned(Connection& c) {
    if (!c.owned) return;
    restore(c);
    if (c.in_fd >= 0) close(c.in_fd);
    if (c.out_fd >= 0 && c.out_fd != c.in_fd) close(c.out_fd);
    c.in_fd = c.out_fd = -1;
}

// Ends the call from our side, without telling the owner.
void end_call(Connection& c) {
    c.up = false;
    stop_watching(c);
    c.out.clear();
    c.out_head = 0;
    c.refused = false;
}

// The caller went away (end of stream, a reset, a failed write, SIGHUP).
void caller_gone(Connection& c) {
    if (!c.up) return;
    end_call(c);
    close_owned(c);
    if (c.ev.closed) c.ev.closed(c.ev.ctx);
}

void on_writable(void* ctx);

// The owner's gathered bytes come in through connection_send, whose own
// flush may find the call broken: the caller looks afterwards.
void collect(Connection& c) {
    if (c.ev.collect) c.ev.collect(c.ev.ctx);
}

// Writes what it can now; never blocks and never calls the owner (it runs
// inside the owner's send). A write that fails marks the call broken.
void flush(Connection& c) {
    while (out_pending(c) > 0) {
        ssize_t w = write(c.out_fd, c.out.data() + c.out_head, out_pending(c));
        if (w > 0) {
            c.out_head += size_t(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            watch_fd_writable(c.out_fd, on_writable, &c);
            return;
        }
        c.broken = true;
        unwatch_fd_writable(c.out_fd);
        return;
    }
    c.out.clear();
    c.out_head = 0;
    unwatch_fd_writable(c.out_fd);
}

// After a flush outside the owner's calls: tell it when room came back.
bool owe_writable(Connection& c) {
    if (!c.refused || out_pending(c) > CONN_OUT_LIMIT / 2) return false;
    c.refused = false;
    if (c.ev.writable) c.ev.writable(c.ev.ctx);
    return true;
}

void on_writable(void* ctx) {
    Connection& c = *static_cast<Connection*>(ctx);
    if (!c.up) return;
    flush(c);
    if (c.broken)
        caller_gone(c);
    else
        owe_writable(c);
}

void on_hangup_seen(void* ctx) {
    Connection& c = *static_cast<Connection*>(ctx);
    if (c.up) caller_gone(c);
}

void on_readable(void* ctx) {
    Connection& c = *static_cast<Connection*>(ctx);
    if (!c.up) return;
    size_t room = c.ev.room ? c.ev.room(c.ev.ctx) : READ_CHUNK;
    if (room == 0) {
        // Nothing read: the caller's bytes wait in the kernel (and behind
        // them in the caller's own buffers) until the owner makes room. The
        // caller hanging up meanwhile is still heard, as a modem drops its
        // carrier whatever waits in its buffer.
        watch_fd_hangup(c.in_fd, on_hangup_seen, &c);
        c.reading = false;
        return;
    }
    uint8_t buf[READ_CHUNK];
    ssize_t r = read(c.in_fd, buf, std::min(room, sizeof buf));
    if (r > 0) {
        if (c.telnet)
            telnet_take(c, buf, size_t(r));
        else
            deliver_input(c, buf, size_t(r));
        return;
    }
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    caller_gone(c);  // end of stream, a reset, or a terminal hung up (EIO)
}

bool poll_lines(Connection& c) {
    if (!c.lines || !c.up) return false;
    int bits = 0;
    if (ioctl(c.in_fd, TIOCMGET, &bits) != 0) return false;
    bits &= TIOCM_CAR | TIOCM_CTS | TIOCM_DSR | TIOCM_RNG;
    if (bits == c.line_bits) return false;
    c.line_bits = bits;
    if (c.ev.lines)
        c.ev.lines(c.ev.ctx, bits & TIOCM_CAR, bits & TIOCM_CTS, bits & TIOCM_DSR,
                   bits & TIOCM_RNG);
    return true;
}

// Before every wait of the clock: what gathered goes out, broken calls and
// a SIGHUP end, and a serial device's lines are looked at.
bool before_wait(void*) {
    bool moved = false;
    bool hangup = take_hangup_request();
    std::vector<Connection*> list = live();
    for (Connection* c : list) {
        if (!c->up) continue;
        if (hangup) c->broken = true;
        if (!c->broken) collect(*c);
        if (!c->broken) flush(*c);
        if (c->broken) {
            caller_gone(*c);
            moved = true;
            continue;
        }
        moved |= owe_writable(*c);
        moved |= poll_lines(*c);
    }
    return moved;
}

int nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    return flags;
}

void restore(Connection& c) {
    if (c.termios_saved && c.termios_fd >= 0) tcsetattr(c.termios_fd, TCSADRAIN, &c.saved_termios);
    c.termios_saved = false;
    if (c.in_fd >= 0 && c.saved_in_flags >= 0) fcntl(c.in_fd, F_SETFL, c.saved_in_flags);
    if (c.out_fd >= 0 && c.out_fd != c.in_fd && c.saved_out_flags >= 0)
        fcntl(c.out_fd, F_SETFL, c.saved_out_flags);
}

// A program that dies without its exit hooks leaves a terminal raw and a
// shared descriptor non-blocking: the shell behind it would suffer.
void restore_all_at_exit() {
    for (Connection* c : live()) restore(*c);
}

Nanos real_ms_now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Nanos(ts.tv_sec) * 1000 + Nanos(ts.tv_nsec) / 1000000;
}

// At the end: what waits goes out, for a bounded real time.
void drain_out(Connection& c, int wait_ms) {
    Nanos until = real_ms_now() + Nanos(wait_ms > 0 ? wait_ms : 0);
    flush(c);
    while (out_pending(c) > 0 && !c.broken) {
        Nanos now = real_ms_now();
        if (now >= until) break;
        pollfd p{c.out_fd, POLLOUT, 0};
        if (poll(&p, 1, int(until - now)) <= 0) break;
        flush(c);
    }
}

// A socket closed with unread input resets the call, and the caller may
// lose the last screen: say we are done, then read to the caller's close.
void linger_close(Connection& c, int wait_ms) {
    if (!c.socket || c.out_fd < 0) return;
    shutdown(c.out_fd, SHUT_WR);
    Nanos until = real_ms_now() + Nanos(wait_ms > 0 ? wait_ms : 0);
    uint8_t sink[READ_CHUNK];
    for (;;) {
        Nanos now = real_ms_now();
        if (now >= until) break;
        pollfd p{c.in_fd, POLLIN, 0};
        if (poll(&p, 1, int(until - now)) <= 0) break;
        ssize_t r = read(c.in_fd, sink, sizeof sink);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
}

}  // namespace

size_t out_pending(const Connection& c) { return c.out.size() - c.out_head; }

void out_append(Connection& c, const uint8_t* data, size_t len, size_t limit) {
    size_t pending = out_pending(c);
    if (pending >= limit) return;
    len = std::min(len, limit - pending);
    if (c.out_head > 0 && c.out_head >= c.out.size() / 2) {
        c.out.erase(c.out.begin(), c.out.begin() + long(c.out_head));
        c.out_head = 0;
    }
    c.out.insert(c.out.end(), data, data + len);
}

namespace {

// The one place where the caller's line end is read, on every kind of
// line. A NUL straight after a CR is the padding of telnet's line end (CR
// NUL): a telnet client sends it wherever binary mode was not agreed, and a
// BBS that bridges its caller to the door's standard input passes it on as
// it came. Dropped, the CR is one Enter and the next key is the next key;
// a NUL anywhere else is the first byte of an extended key. Under telnet,
// CR LF is a line end as well. Both hold across any split into reads.
bool line_end_padding(Connection& c, uint8_t b) {
    bool follows_cr = c.after_cr;
    c.after_cr = b == '\r';
    return follows_cr && (b == 0 || (c.telnet && b == '\n'));
}

}  // namespace

void deliver_input(Connection& c, const uint8_t* data, size_t len) {
    uint8_t kept[READ_CHUNK];
    while (len > 0) {
        size_t n = 0, used = 0;
        for (; used < len && n < sizeof kept; ++used)
            if (!line_end_padding(c, data[used])) kept[n++] = data[used];
        if (n) charset_receive(c, kept, n);
        data += used;
        len -= used;
    }
}

void owner_receives(Connection& c, const uint8_t* data, size_t len) {
    if (c.ev.received) c.ev.received(c.ev.ctx, data, len);
}

void put_line_bytes(Connection& c, const uint8_t* data, size_t len) {
    if (c.telnet)
        telnet_give(c, data, len);
    else
        out_append(c, data, len, CONN_OUT_HARD_LIMIT);
}

Connection* connection_adopt(int in_fd, int out_fd, bool owned, bool telnet) {
    Connection* c = new Connection;
    c->in_fd = in_fd;
    c->out_fd = out_fd;
    c->owned = owned;
    c->saved_in_flags = nonblocking(in_fd);
    c->saved_out_flags = out_fd != in_fd ? nonblocking(out_fd) : c->saved_in_flags;
    struct stat st {};
    c->socket = fstat(out_fd, &st) == 0 && S_ISSOCK(st.st_mode);
    // A terminal passes the caller's bytes as they come: no line editing,
    // no echo, no signals from the caller's keys, no output translation.
    if (isatty(in_fd) && tcgetattr(in_fd, &c->saved_termios) == 0) {
        termios raw = c->saved_termios;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(in_fd, TCSANOW, &raw);
        c->termios_saved = true;
        c->termios_fd = in_fd;
    }
    if (telnet && !telnet_begin(*c)) {
        restore(*c);
        delete c;
        return nullptr;
    }
    c->up = true;
    if (live().empty()) std::atexit(restore_all_at_exit);
    live().push_back(c);
    return c;
}

bool connection_has_lines(const Connection* c) { return c && c->lines; }

void connection_start(Connection* c, const ConnectionEvents& events) {
    c->ev = events;
    if (!hook_installed) {
        add_wait_hook(before_wait, nullptr);
        hook_installed = true;
    }
    if (!c->up) return;
    watch_fd(c->in_fd, on_readable, c);
    c->reading = true;
    poll_lines(*c);
    flush(*c);  // the telnet negotiation goes out first
}

size_t connection_send(Connection* c, const uint8_t* data, size_t len) {
    if (!c->up) return len;  // nobody there: gone like on a dead line
    // A write failed: take nothing more, so the port's output stops (CTS
    // off) and the program waits, and that wait ends the call at once
    // rather than after whatever it still had to say to nobody.
    if (c->broken) return 0;
    // What a full descriptor left at the last write may go now, before the
    // room is counted.
    if (out_pending(*c) >= CONN_FLUSH_AT) flush(*c);
    if (c->broken) return 0;
    size_t pending = out_pending(*c);
    size_t room = pending < CONN_OUT_LIMIT ? CONN_OUT_LIMIT - pending : 0;
    if (c->telnet) room /= 2;  // every byte may be an IAC that goes out twice
    room = charset_room(*c, room);
    size_t n = std::min(len, room);
    if (n) charset_send(*c, data, n);
    if (n < len) c->refused = true;
    if (out_pending(*c) >= CONN_FLUSH_AT) flush(*c);
    return n;
}

void connection_input_room(Connection* c) {
    if (!c->up || c->reading) return;
    watch_fd(c->in_fd, on_readable, c);
    c->reading = true;
}

void connection_set_outputs(Connection* c, bool dtr, bool rts) {
    if (!c->lines || c->in_fd < 0) return;
    int dtr_bit = TIOCM_DTR, rts_bit = TIOCM_RTS;
    ioctl(c->in_fd, dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);
    ioctl(c->in_fd, rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
}

void connection_hang_up(Connection* c) {
    if (!c->up) return;
    charset_settle(*c);
    flush(*c);
    if (c->socket && c->out_fd >= 0) shutdown(c->out_fd, SHUT_RDWR);
    end_call(*c);
    close_owned(*c);
}

bool connection_up(const Connection* c) { return c && c->up; }

void connection_close(Connection* c, int wait_ms) {
    if (!c) return;
    if (c->up) collect(*c);
    charset_settle(*c);  // also ends its wait for an answer
    if (c->up) {
        drain_out(*c, wait_ms);
        if (c->owned) linger_close(*c, wait_ms);
        end_call(*c);
    }
    stop_watching(*c);
    restore(*c);
    close_owned(*c);
    telnet_end(*c);
    auto& l = live();
    l.erase(std::remove(l.begin(), l.end(), c), l.end());
    delete c;
}

}  // namespace pc::host
