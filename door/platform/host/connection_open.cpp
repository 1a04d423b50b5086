// Reading a connection's setting, and opening it: the descriptors a BBS
// hands a native door, a TCP call placed or answered, a pseudo-terminal, a
// serial device.
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/platform/host/connection_internal.h"
#include "door/platform/host/event_log.h"
#include "door/platform/host/host.h"

namespace pc::host {
namespace {

constexpr int CONNECT_TIMEOUT_MS = 10000;
constexpr int ACCEPT_SLICE_MS = 200;
constexpr long MAX_FD = 1 << 20;

const char KINDS[] =
    "is not a connection (none, stdio, fd:N, door32:PATH, tcp:HOST:PORT, tcp-listen:HOST:PORT, "
    "telnet:HOST:PORT, telnet-listen:HOST:PORT, pty or tty:DEVICE)";

bool starts_with(const char* text, const char* prefix, const char** rest) {
    size_t n = std::strlen(prefix);
    if (std::strncmp(text, prefix, n) != 0) return false;
    *rest = text + n;
    return true;
}

// Decimal digits alone, saturated just above `most`; -1 otherwise.
long whole(const char* text, long most) {
    if (!*text) return -1;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        if (v <= most) v = v * 10 + (*p - '0');
    }
    return v;
}

// HOST:PORT, HOST in brackets when it holds colons itself ([::1]:23).
std::string parse_address(const char* text, bool listening, ConnectionSpec* wanted) {
    std::string all = text;
    std::string host, port;
    if (!all.empty() && all[0] == '[') {
        size_t close = all.find(']');
        if (close == std::string::npos || close + 1 >= all.size() || all[close + 1] != ':')
            return "has no HOST:PORT after the kind (for example 127.0.0.1:2323)";
        host = all.substr(1, close - 1);
        port = all.substr(close + 2);
    } else {
        size_t colon = all.rfind(':');
        if (colon == std::string::npos)
            return "has no HOST:PORT after the kind (for example 127.0.0.1:2323)";
        host = all.substr(0, colon);
        port = all.substr(colon + 1);
    }
    if (host.empty()) return "has no host before the port";
    long n = whole(port.c_str(), 65535);
    long least = listening ? 0 : 1;
    if (n < least || n > 65535)
        return listening ? "has no port number (0 to 65535, 0 for any free port) after the host"
                         : "has no port number (1 to 65535) after the host";
    wanted->host = host;
    wanted->port = uint16_t(n);
    return std::string();
}

void set_error(std::string* err, const std::string& what) {
    if (err) *err = what;
}

std::string errno_text() { return std::strerror(errno); }

std::string address_text(const ConnectionSpec& s) {
    bool v6 = s.host.find(':') != std::string::npos;
    return (v6 ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port);
}

addrinfo* resolve(const ConnectionSpec& s, bool passive, std::string* err) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* list = nullptr;
    std::string port = std::to_string(s.port);
    int rc = getaddrinfo(s.host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) {
        set_error(err, "cannot find the host '" + s.host + "': " + gai_strerror(rc));
        return nullptr;
    }
    return list;
}

// Small screens and single keys: no waiting to fill a packet.
void no_delay(int fd) {
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int connect_with_timeout(const addrinfo* a, std::string* why) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
        *why = errno_text();
        return -1;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            *why = errno_text();
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int n = poll(&p, 1, CONNECT_TIMEOUT_MS);
        int soerr = 0;
        socklen_t len = sizeof soerr;
        if (n <= 0) {
            *why = "no answer within 10 seconds";
            close(fd);
            return -1;
        }
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr != 0) {
            *why = std::strerror(soerr);
            close(fd);
            return -1;
        }
    }
    return fd;
}

Connection* open_tcp(const ConnectionSpec& s, std::string* err) {
    addrinfo* list = resolve(s, false, err);
    if (!list) return nullptr;
    std::string why = "no address";
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) fd = connect_with_timeout(a, &why);
    freeaddrinfo(list);
    if (fd < 0) {
        set_error(err, "cannot connect to " + address_text(s) + ": " + why);
        return nullptr;
    }
    no_delay(fd);
    return connection_adopt(fd, fd, true, s.telnet);
}

int listen_on(const ConnectionSpec& s, std::string* err) {
    addrinfo* list = resolve(s, true, err);
    if (!list) return -1;
    std::string why = "no address";
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            why = errno_text();
            continue;
        }
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1) != 0) {
            why = errno_text();
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(list);
    if (fd < 0) set_error(err, "cannot listen on " + address_text(s) + ": " + why);
    return fd;
}

uint16_t bound_port(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

// One caller, then the listening socket is closed: a second caller finds
// nobody answering, as on a busy line. A break signal ends the wait.
Connection* open_listen(const ConnectionSpec& s, const char* name, std::string* err) {
    int lfd = listen_on(s, err);
    if (lfd < 0) return nullptr;
    ConnectionSpec shown = s;
    shown.port = bound_port(lfd);
    std::fprintf(stderr, "%s: waiting for a caller on %s\n", name, address_text(shown).c_str());
    std::fflush(stderr);
    int fd = -1;
    while (fd < 0) {
        if (take_break_request()) {
            close(lfd);
            set_error(err, "stopped while waiting for a caller");
            return nullptr;
        }
        pollfd p{lfd, POLLIN, 0};
        if (poll(&p, 1, ACCEPT_SLICE_MS) <= 0) continue;
        fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            set_error(err, "cannot take the call on " + address_text(shown) + ": " + errno_text());
            close(lfd);
            return nullptr;
        }
    }
    close(lfd);
    no_delay(fd);
    return connection_adopt(fd, fd, true, s.telnet);
}

bool fd_open(int fd) { return fcntl(fd, F_GETFL) >= 0; }

Connection* open_stdio(const ConnectionSpec& s, std::string* err) {
    if (!fd_open(0) || !fd_open(1)) {
        set_error(err, "standard input or output is closed");
        return nullptr;
    }
    return connection_adopt(0, 1, false, s.telnet);
}

Connection* open_fd(const ConnectionSpec& s, std::string* err) {
    if (!fd_open(s.fd)) {
        set_error(err, "descriptor " + std::to_string(s.fd) + " is not open in this program");
        return nullptr;
    }
    if (!s.negotiated) return connection_adopt(s.fd, s.fd, false, s.telnet);
    Connection* c = connection_adopt(s.fd, s.fd, false, false);
    if (c && !telnet_begin(*c, true)) {
        connection_close(c, 0);
        c = nullptr;
    }
    if (!c) set_error(err, "cannot start telnet on descriptor " + std::to_string(s.fd));
    return c;
}

// The caller's side is the pty's slave, named on standard error; the call
// is up from the start (output waits in the pty until someone opens it) and
// ends when the caller closes it.
// Watches for a program opening the terminal's other side; -1 where that
// cannot be watched (no inotify), and the door then goes on at once.
int watch_pty_open(const char* slave) {
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in >= 0 && inotify_add_watch(in, slave, IN_OPEN) < 0) {
        close(in);
        in = -1;
    }
    return in;
}

// Waits, as a listening kind waits for its caller, until that open: the
// door's screen would otherwise cover the terminal's name at once. False
// when a break signal came first.
bool wait_for_pty_caller(int watch) {
    bool opened = false;
    while (!opened && !take_break_request()) {
        pollfd p{watch, POLLIN, 0};
        opened = poll(&p, 1, ACCEPT_SLICE_MS) > 0;
    }
    return opened;
}

Connection* open_pty(const char* name, std::string* err) {
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        set_error(err, "cannot create a pseudo-terminal: " + errno_text());
        if (fd >= 0) close(fd);
        return nullptr;
    }
    const char* slave = ptsname(fd);
    std::string path = slave ? slave : "?";
    // Watched before the name is shown, so that a caller as quick as can be
    // is not missed.
    int watch = slave ? watch_pty_open(slave) : -1;
    std::fprintf(stderr, "%s: caller's terminal %s\n", name, path.c_str());
    std::fflush(stderr);
    event_log_write(std::string(name) + ": caller's terminal " + path);
    bool caller = watch < 0 || wait_for_pty_caller(watch);
    if (watch >= 0) close(watch);
    if (!caller) {
        close(fd);
        set_error(err, "stopped while waiting for a caller on " + path);
        return nullptr;
    }
    return connection_adopt(fd, fd, true, false);
}

// A serial device keeps its speed as the system left it; it is read raw,
// with the modem lines read through the driver (CLOCAL, so a carrier drop
// is ours to notice) and DTR left alone when it closes (HUPCL off: the BBS
// decides about the modem after the door).
Connection* open_tty(const ConnectionSpec& s, std::string* err) {
    int fd = open(s.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        set_error(err, "cannot open " + s.device + ": " + errno_text());
        return nullptr;
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        set_error(err, s.device + " is not a serial device");
        close(fd);
        return nullptr;
    }
    Connection* c = connection_adopt(fd, fd, true, false);
    if (!c) {
        close(fd);
        set_error(err, "cannot start the connection");
        return nullptr;
    }
    termios raw{};
    tcgetattr(fd, &raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= ~tcflag_t(HUPCL);
    tcsetattr(fd, TCSANOW, &raw);
    int bits = 0;
    c->lines = ioctl(fd, TIOCMGET, &bits) == 0;  // a pty pair has none
    return c;
}

}  // namespace

std::string parse_connection(const char* text, ConnectionSpec* wanted) {
    ConnectionSpec s;
    const char* rest = nullptr;
    std::string err;
    std::string value = text;
    // The suffix for descriptors that carry a telnet client.
    const std::string suffix = "+telnet";
    bool telnet_suffix = value.size() > suffix.size() &&
                         value.compare(value.size() - suffix.size(), suffix.size(), suffix) == 0;
    std::string base = telnet_suffix ? value.substr(0, value.size() - suffix.size()) : value;
    const char* b = base.c_str();

    if (starts_with(text, "door32:", &rest)) {
        // A DOOR32.SYS says itself whether its socket carries telnet; a
        // BBS that hands over a raw one says so with +raw.
        std::string path = rest;
        const std::string raw = "+raw";
        bool raw_suffix = path.size() > raw.size() &&
                          path.compare(path.size() - raw.size(), raw.size(), raw) == 0;
        if (raw_suffix) path.resize(path.size() - raw.size());
        err = parse_door32(path, raw_suffix, &s);
        if (!err.empty()) return err;
        *wanted = s;
        return std::string();
    }
    if (base == "none") {
        s.kind = ConnectionKind::None;
    } else if (base == "stdio") {
        s.kind = ConnectionKind::Stdio;
    } else if (starts_with(b, "fd:", &rest)) {
        long n = whole(rest, MAX_FD);
        if (n < 0 || n > MAX_FD) return "has no descriptor number after fd: (for example fd:3)";
        s.kind = ConnectionKind::Fd;
        s.fd = int(n);
    } else if (base == "pty") {
        s.kind = ConnectionKind::Pty;
    } else if (starts_with(b, "tty:", &rest)) {
        if (!*rest) return "has no device after tty: (for example tty:/dev/ttyS0)";
        s.kind = ConnectionKind::Tty;
        s.device = rest;
    } else if (starts_with(b, "tcp-listen:", &rest) || starts_with(b, "telnet-listen:", &rest)) {
        s.kind = ConnectionKind::TcpListen;
        s.telnet = b[1] == 'e';
        err = parse_address(rest, true, &s);
    } else if (starts_with(b, "tcp:", &rest) || starts_with(b, "telnet:", &rest)) {
        s.kind = ConnectionKind::Tcp;
        s.telnet = b[1] == 'e';
        err = parse_address(rest, false, &s);
    } else {
        return KINDS;
    }
    if (!err.empty()) return err;
    if (telnet_suffix) {
        if (s.kind != ConnectionKind::Stdio && s.kind != ConnectionKind::Fd)
            return "takes +telnet only after stdio or fd:N (telnet:HOST:PORT is the network form)";
        s.telnet = true;
    }
    *wanted = s;
    return std::string();
}

bool connection_uses_stdio(const ConnectionSpec& wanted) {
    return wanted.kind == ConnectionKind::Stdio ||
           (wanted.kind == ConnectionKind::Fd && (wanted.fd == 0 || wanted.fd == 1));
}

Connection* connection_open(const ConnectionSpec& wanted, const char* name, std::string* err) {
    switch (wanted.kind) {
    case ConnectionKind::None:
        set_error(err, "no connection");
        return nullptr;
    case ConnectionKind::Stdio:
        return open_stdio(wanted, err);
    case ConnectionKind::Fd:
        return open_fd(wanted, err);
    case ConnectionKind::Tcp:
        return open_tcp(wanted, err);
    case ConnectionKind::TcpListen:
        return open_listen(wanted, name, err);
    case ConnectionKind::Pty:
        return open_pty(name, err);
    case ConnectionKind::Tty:
        return open_tty(wanted, err);
    }
    return nullptr;
}

}  // namespace pc::host
