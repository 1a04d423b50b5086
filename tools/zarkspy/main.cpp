// zarkspy: the sysop's console of a headless node. It lends the door the
// terminal it runs on (the descriptor goes over the node's spy socket) and
// waits; the door draws its screen there and reads its keys until Ctrl-],
// the end of the door, or zarkspy's end. The terminal's settings are put
// back as they were found in every case. --list asks each node in a folder
// what it is doing.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "door/platform/host/host.h"
#include "door/platform/host/spy_socket.h"
#include "zark_version.h"

namespace {

constexpr char USAGE[] =
    "usage: zarkspy PATH        attach this terminal to the node whose spy socket is PATH\n"
    "       zarkspy --list DIR  list the live nodes whose spy sockets are in DIR\n"
    "       zarkspy --help      this text (also -h)\n"
    "       zarkspy --version   the program's version\n"
    "\n"
    "The node must run with DOORPC_SPY=PATH and without a terminal of its own.\n"
    "While attached the terminal is the node's local console: the screen, the\n"
    "status rows and every hot key. Ctrl-] gives it back.\n";

// What a door that went away without a word may have left on the screen.
constexpr char LEAVE_SCREEN[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr int REPLY_WAIT_MS = 5000;
constexpr size_t MAX_MESSAGE = 256;

volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stop_signal = 0;

void on_winch(int) { resized = 1; }
void on_stop(int sig) { stop_signal = sig; }

void say(const std::string& words) { std::fprintf(stderr, "zarkspy: %s\n", words.c_str()); }

// Who may listen where zarkspy connects: the door runs as the sysop's own
// user (or a BBS runs it as root). Anyone else who got a socket to the spy
// path (a world-writable folder, a door's socket removed) would be handed
// the sysop's terminal and read what the sysop types next. Empty, or why
// the peer is refused.
std::string peer_refusal(const ucred& peer, uid_t own) {
    if (peer.uid == own || peer.uid == 0) return std::string();
    const passwd* pw = getpwuid(peer.uid);
    std::string who = "uid " + std::to_string(peer.uid);
    if (pw != nullptr) who += " (" + std::string(pw->pw_name) + ")";
    return "the socket is held by " + who + ", not by this user (uid " + std::to_string(own) +
           ") or root, so it is no door of this sysop's; nothing was sent to it";
}

// A socket connection to PATH whose listener is the door's user; -1 with
// the reason in `why`.
int connect_to(const std::string& path, std::string* why) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        *why = "the path is too long for a socket";
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        ucred peer{};
        socklen_t len = sizeof peer;
        *why = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0
                   ? peer_refusal(peer, geteuid())
                   : std::string("the listener's user cannot be learnt: ") + std::strerror(errno);
        if (why->empty()) return fd;
        close(fd);
        errno = EPERM;
        return -1;
    }
    int e = errno;
    close(fd);
    if (e == ENOENT)
        *why = "no such socket (is the node running with DOORPC_SPY set to this path?)";
    else if (e == ECONNREFUSED)
        *why = "no door is listening there (a socket a door left behind)";
    else if (e == EACCES || e == EPERM)
        *why = "permission denied: only the door's own user or root may watch a node";
    else if (e == ENOTSOCK || e == EPROTOTYPE)
        *why = "not a node's spy socket";
    else
        *why = std::strerror(e);
    return -1;
}

// One message, waiting up to `ms` (-1: without limit); "" at the end of the
// connection or after the wait. Signals end the wait early with `interrupted`.
std::string receive(int fd, int ms, bool* ended, bool* interrupted = nullptr) {
    *ended = false;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) {
        if (interrupted) *interrupted = true;
        return "";
    }
    if (n <= 0) return "";
    char buf[MAX_MESSAGE];
    ssize_t got = recv(fd, buf, sizeof buf, 0);
    if (got <= 0) {
        *ended = true;
        return "";
    }
    return std::string(buf, size_t(got));
}

// The words after the message's first, fit for the sysop's terminal.
std::string after_word(const std::string& msg) {
    size_t blank = msg.find(' ');
    return blank == std::string::npos ? std::string()
                                      : pc::host::spy_printable(msg.substr(blank + 1));
}

bool send_terminal(int sock, int tty, const std::string& request) {
    iovec iov{const_cast<char*>(request.data()), request.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &tty, sizeof tty);
    return sendmsg(sock, &msg, MSG_NOSIGNAL) == ssize_t(request.size());
}

void install_signals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The door reads the terminal in raw mode; while its shell has the
    // terminal in cooked mode, the interrupt keys must not end zarkspy.
    for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE}) sigaction(sig, &ignore, nullptr);
    struct sigaction winch {};
    winch.sa_handler = on_winch;
    sigaction(SIGWINCH, &winch, nullptr);
    struct sigaction stop {};
    stop.sa_handler = on_stop;
    for (int sig : {SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);
}

int attach(const std::string& path) {
    if (!isatty(0)) {
        say("standard input is not a terminal: zarkspy lends the node the terminal it runs on");
        return 1;
    }
    const char* name = ttyname(0);
    int tty = name ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (tty < 0) tty = fcntl(0, F_DUPFD_CLOEXEC, 3);
    termios saved{};
    bool have_saved = tcgetattr(tty, &saved) == 0;
    std::string why;
    int sock = connect_to(path, &why);
    if (sock < 0) {
        say(path + ": " + why);
        return 1;
    }
    install_signals();
    const char* term = std::getenv("TERM");
    std::string request =
        std::string("attach ") + (term && *term ? term : "") + " " +
        (pc::host::locale_charset() == pc::host::TerminalCharset::Cp437 ? "cp437" : "utf8");
    if (!send_terminal(sock, tty, request)) {
        say(path + ": the terminal could not be handed over: " + std::strerror(errno));
        return 1;
    }
    bool ended = false;
    std::string reply = receive(sock, REPLY_WAIT_MS, &ended);
    if (reply.rfind("attached", 0) != 0) {
        if (reply.empty())
            say(path + ": the node did not answer");
        else
            say(path + ": " + after_word(reply));
        return 1;
    }
    // From here the terminal is the door's until it says otherwise.
    std::string last;
    bool gone = false;
    bool asked_to_stop = false;
    for (;;) {
        if (resized) {
            resized = 0;
            send(sock, "resize", 6, MSG_NOSIGNAL);
        }
        if (stop_signal && !asked_to_stop) {
            // Killed politely: ask for the terminal back and wait for it.
            shutdown(sock, SHUT_WR);
            asked_to_stop = true;
        }
        bool interrupted = false;
        std::string msg = receive(sock, asked_to_stop ? REPLY_WAIT_MS : -1, &ended, &interrupted);
        if (interrupted) continue;
        if (ended || (msg.empty() && asked_to_stop)) {
            gone = last.empty();
            break;
        }
        if (msg.rfind("detached", 0) == 0 || msg.rfind("ended", 0) == 0) last = msg;
    }
    close(sock);
    if (gone) {
        ssize_t ignored = write(tty, LEAVE_SCREEN, sizeof LEAVE_SCREEN - 1);
        (void)ignored;
    }
    if (have_saved) tcsetattr(tty, TCSADRAIN, &saved);
    if (last.rfind("ended", 0) == 0) {
        std::string status = after_word(last);
        say("the door on " + path + " ended" +
            (status.empty() ? "" : " with exit status " + status));
    } else if (!last.empty()) {
        say("detached from " + path + "; the node goes on without a console");
    } else {
        say("the door on " + path + " went away without a word");
    }
    return stop_signal ? 128 + stop_signal : 0;
}

struct NodeLine {
    std::string file, node, caller, left, idle, sysop;
};

std::map<std::string, std::string> fields(const std::string& report) {
    std::map<std::string, std::string> out;
    size_t at = 0;
    while (at <= report.size()) {
        size_t tab = report.find('\t', at);
        std::string f = report.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
        size_t eq = f.find('=');
        if (eq != std::string::npos)
            out[f.substr(0, eq)] = pc::host::spy_printable(f.substr(eq + 1));
        if (tab == std::string::npos) break;
        at = tab + 1;
    }
    return out;
}

std::string idle_text(const std::string& seconds) {
    if (seconds.empty()) return "-";
    long s = std::atol(seconds.c_str());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

int list(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) {
        say(dir + ": " + std::strerror(errno));
        return 1;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<NodeLine> rows;
    for (const std::string& n : names) {
        std::string path = dir + "/" + n;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        std::string why;
        int sock = connect_to(path, &why);
        if (sock < 0) {
            if (errno != ECONNREFUSED) say(path + ": " + why);
            continue;  // a socket left behind by a door that died is no node
        }
        bool ended = false;
        std::string reply =
            (send(sock, "list", 4, MSG_NOSIGNAL) == 4) ? receive(sock, REPLY_WAIT_MS, &ended) : "";
        close(sock);
        if (reply.rfind("report", 0) != 0) {
            say(path + ": " + (reply.empty() ? std::string("no answer") : after_word(reply)));
            continue;
        }
        auto f = fields(reply.substr(reply.find(' ') == std::string::npos ? reply.size()
                                                                          : reply.find(' ') + 1));
        rows.push_back({n, f["node"], f["caller"], f["left"].empty() ? "-" : f["left"],
                        idle_text(f["idle"]), f["sysop"]});
    }
    // As wide as the longest socket's name, so that the columns stay.
    int width = 16;
    for (const NodeLine& r : rows) width = std::max(width, int(r.file.size()));
    std::printf("%-*s %-4s %-25s %5s %6s  %s\n", width, "SOCKET", "NODE", "CALLER", "LEFT", "IDLE",
                "SYSOP");
    for (const NodeLine& r : rows)
        std::printf("%-*s %-4s %-25s %5s %6s  %s\n", width, r.file.c_str(),
                    r.node.empty() ? "-" : r.node.c_str(),
                    r.caller.empty() ? "(starting)" : r.caller.c_str(), r.left.c_str(),
                    r.idle.c_str(), r.sysop.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zarkspy %s\n", ZARK_VERSION);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) return list(argv[2]);
    if (argc == 2 && argv[1][0] != '-') return attach(argv[1]);
    std::fputs(USAGE, stderr);
    return 2;
}
