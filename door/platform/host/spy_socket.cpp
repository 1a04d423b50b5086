#include "door/platform/host/spy_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pc::host {
namespace {

constexpr int MAX_PENDING = 4;  // connections still to say what they want
constexpr size_t MAX_MESSAGE = 256;
constexpr int MAX_PASSED_FDS = 4;  // more than one is a confused client: all closed

struct Pending {
    int fd = -1;
};

struct Spy {
    bool open = false;
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;  // the socket file we made, to remove only that one
    int listen_fd = -1;
    SpyHooks hooks{};
    Pending pending[MAX_PENDING];
    int conn_fd = -1;  // the attached zarkspy
    int tty_fd = -1;   // the terminal it lent
    pid_t sysop_pid = 0;
    bool exit_hook = false;
};

Spy spy;

void send_line(int fd, const std::string& text) {
    ssize_t ignored = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

bool may_attach(uid_t uid) { return uid == 0 || uid == geteuid(); }

// A terminal type is a plain name; anything else is not passed to the
// key decoder.
bool plain_name(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
              c == '+'))
            return false;
    return true;
}

void on_sysop_message(void*);
bool check_detach(void*);

// The terminal goes back with the screen it had before the door took it;
// zarkspy is told why and the node is headless again.
void detach(const char* why) {
    console_give_back();
    close_fd(spy.tty_fd);
    if (spy.conn_fd >= 0) {
        unwatch_fd(spy.conn_fd);
        send_line(spy.conn_fd, std::string("detached ") + why);
        close_fd(spy.conn_fd);
    }
    spy.sysop_pid = 0;
    remove_wait_hook(check_detach, nullptr);
}

// Before every wait: the detach key and a closed terminal are noticed in
// the console's key reading, where the console cannot yet be taken down.
bool check_detach(void*) {
    if (spy.conn_fd >= 0 && (!console_lent() || console_lent_over()))
        detach("at the sysop's request");
    return false;
}

void on_sysop_message(void*) {
    char buf[MAX_MESSAGE];
    ssize_t n = recv(spy.conn_fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        detach("as zarkspy went away");
        return;
    }
    if (std::string(buf, size_t(n)) == "resize") console_note_resize();
}

void attach(int conn, int tty, const std::string& term, const std::string& charset, pid_t pid) {
    ConsoleIo io = spy.hooks.io;
    if (charset == "cp437")
        io.charset = TerminalCharset::Cp437;
    else if (charset == "utf8")
        io.charset = TerminalCharset::Utf8;
    if (!console_lend(io, tty, plain_name(term) ? term.c_str() : nullptr)) {
        send_line(conn, "refused the door could not take the terminal");
        close(tty);
        close(conn);
        return;
    }
    spy.conn_fd = conn;
    spy.tty_fd = tty;
    spy.sysop_pid = pid;
    send_line(conn, "attached");
    watch_fd(conn, on_sysop_message, nullptr);
    add_wait_hook(check_detach, nullptr);
}

// What one request asks for, with the descriptors that came with it.
void answer(int conn, const std::string& request, const int* fds, int nfds) {
    int tty = nfds == 1 ? fds[0] : -1;
    for (int i = 0; i < nfds; ++i)
        if (fds[i] != tty) close(fds[i]);
    ucred cred{};
    socklen_t len = sizeof cred;
    bool known = getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    auto refuse = [&](const std::string& words) {
        send_line(conn, words);
        if (tty >= 0) close(tty);
        close(conn);
    };
    if (!known || !may_attach(cred.uid)) {
        refuse("refused only the door's own user (uid " + std::to_string(geteuid()) +
               ") or root may watch this node");
        return;
    }
    if (request == "list") {
        refuse("report " + (spy.hooks.report ? spy.hooks.report() : std::string()));
        return;
    }
    if (request.rfind("attach", 0) != 0) {
        refuse("refused not a request this door knows");
        return;
    }
    if (spy.hooks.has_own_console && spy.hooks.has_own_console()) {
        refuse("refused this node runs on a terminal of its own, where its sysop already sees it");
        return;
    }
    if (spy.conn_fd >= 0) {
        refuse("busy another sysop (process " + std::to_string(spy.sysop_pid) +
               ") is attached to this node; one at a time");
        return;
    }
    if (tty < 0 || !isatty(tty)) {
        refuse("refused no terminal came with the request");
        return;
    }
    // "attach TERM CHARSET"
    std::string rest = request.size() > 7 ? request.substr(7) : std::string();
    size_t blank = rest.find(' ');
    std::string term = rest.substr(0, blank);
    std::string charset = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
    attach(conn, tty, term, charset, cred.pid);
}

void on_request(void* ctx) {
    Pending& p = *static_cast<Pending*>(ctx);
    char buf[MAX_MESSAGE];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * MAX_PASSED_FDS)];
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = recvmsg(p.fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    int fds[MAX_PASSED_FDS];
    int nfds = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        int count = int((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
        for (int i = 0; i < count && nfds < MAX_PASSED_FDS; ++i)
            std::memcpy(&fds[nfds++], CMSG_DATA(c) + sizeof(int) * size_t(i), sizeof(int));
    }
    int conn = p.fd;
    unwatch_fd(conn);
    p.fd = -1;
    if (n <= 0 || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        for (int i = 0; i < nfds; ++i) close(fds[i]);
        if (n > 0) send_line(conn, "refused the request was too long");
        close(conn);
        return;
    }
    answer(conn, std::string(buf, size_t(n)), fds, nfds);
}

void on_connect(void*) {
    int conn = accept4(spy.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (conn < 0) return;
    for (Pending& p : spy.pending)
        if (p.fd < 0) {
            p.fd = conn;
            watch_fd(conn, on_request, &p);
            return;
        }
    send_line(conn, "busy too many sysops are knocking at once; try again");
    close(conn);
}

void at_exit(int status, void*) { spy_close(status); }

std::string fail(const std::string& path, const std::string& words) {
    return "DOORPC_SPY: '" + path + "' " + words;
}

// Something at the path already. Only our own socket with nobody
// listening on it may go: it is what a door that died leaves behind.
std::string clear_stale(const std::string& path, const sockaddr_un& addr) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : fail(path, std::strerror(errno));
    if (!S_ISSOCK(st.st_mode))
        return fail(path, "exists and is not a socket; choose another path or remove it");
    if (st.st_uid != geteuid())
        return fail(path, "is a socket of another user (uid " + std::to_string(st.st_uid) +
                              "); it is left alone");
    int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (probe < 0) return fail(path, std::strerror(errno));
    bool live = connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
                errno != ECONNREFUSED;
    close(probe);
    if (live)
        return fail(path,
                    "is a socket something is listening on (a door that is running?); give each "
                    "node its own path");
    if (unlink(path.c_str()) != 0)
        return fail(path, std::string("cannot be replaced: ") + std::strerror(errno));
    return std::string();
}

}  // namespace

std::string spy_open(const std::string& path, const SpyHooks& hooks) {
    spy_close(-1);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return fail(path, "is too long for a socket path (at most " +
                              std::to_string(sizeof addr.sun_path - 1) + " bytes)");
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    std::string err = clear_stale(path, addr);
    if (!err.empty()) return err;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(path, std::strerror(errno));
    // Made private from the start: no moment in which another user could
    // connect before a chmod.
    mode_t old_mask = umask(0177);
    int bound = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    int bind_errno = errno;
    umask(old_mask);
    if (bound != 0) {
        close(fd);
        return fail(path, std::string("cannot be made: ") + std::strerror(bind_errno));
    }
    struct stat st {};
    if (listen(fd, MAX_PENDING) != 0 || lstat(path.c_str(), &st) != 0) {
        int e = errno;
        close(fd);
        unlink(path.c_str());
        return fail(path, std::string("cannot be listened on: ") + std::strerror(e));
    }
    spy.open = true;
    spy.path = path;
    spy.dev = st.st_dev;
    spy.ino = st.st_ino;
    spy.listen_fd = fd;
    spy.hooks = hooks;
    watch_fd(fd, on_connect, nullptr);
    // on_exit hands over the status the program ends with.
    if (!spy.exit_hook) on_exit(at_exit, nullptr);
    spy.exit_hook = true;
    return std::string();
}

bool spy_attached() { return spy.conn_fd >= 0; }

void spy_close(int status) {
    if (!spy.open) return;
    spy.open = false;
    if (spy.conn_fd >= 0) {
        // The last screen (the farewell) stays on the sysop's terminal.
        console_present();
        console_stop();
        close_fd(spy.tty_fd);
        unwatch_fd(spy.conn_fd);
        send_line(spy.conn_fd,
                  status >= 0 ? "ended " + std::to_string(status) : std::string("ended"));
        close_fd(spy.conn_fd);
        remove_wait_hook(check_detach, nullptr);
    }
    for (Pending& p : spy.pending)
        if (p.fd >= 0) {
            unwatch_fd(p.fd);
            close_fd(p.fd);
        }
    unwatch_fd(spy.listen_fd);
    close_fd(spy.listen_fd);
    struct stat st {};
    if (lstat(spy.path.c_str(), &st) == 0 && st.st_dev == spy.dev && st.st_ino == spy.ino)
        unlink(spy.path.c_str());
}

std::string spy_printable(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += '?';
            ++i;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace pc::host
