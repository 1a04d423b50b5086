#include "door/platform/host/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "door/platform/host/file_owner.h"
#include "door/platform/host/host.h"

namespace pc::host {
namespace {

struct EventLog {
    std::string path;  // empty: no log
    int node = 0;
    int pid = 0;
    bool notice_given = false;
    bool notice_allowed = true;
};

EventLog event_log;

// The sysop reads the log with the same tools as any text file, and a
// group of sysops may share it; the callers' names in it are nobody else's.
constexpr mode_t LOG_MODE = 0640;

std::string absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    std::string base = cwd;
    return base == "/" ? base + path : base + "/" + path;
}

std::string line_prefix() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::string prefix = when;
    if (event_log.node > 0)
        prefix += " node " + std::to_string(event_log.node);
    else if (event_log.pid > 0)
        prefix += " node - pid " + std::to_string(event_log.pid);
    else
        prefix += " node -";
    return prefix + " ";
}

void give_notice(int err) {
    if (event_log.notice_given) return;
    event_log.notice_given = true;
    if (!event_log.notice_allowed) return;
    std::string text = std::string(program_invocation_short_name) +
                       ": notice: cannot write the log " + event_log.path + ": " +
                       std::strerror(err) +
                       "; going on without it (set DOORPC_LOG to a file this user may write, "
                       "or to none)\n";
    // While the sysop's terminal shows the door, it waits for the terminal
    // to be given back.
    console_warn(text);
}

// A log this program makes is the board's (file_owner.h); one that is
// there already is only appended to.
int open_log() {
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY;
    for (int tries = 0; tries < 3; tries++) {
        int fd = open(event_log.path.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = open(event_log.path.c_str(), flags | O_CREAT | O_EXCL, LOG_MODE);
        if (fd >= 0) {
            take_board_owner(fd, event_log.path);
            return fd;
        }
        if (errno != EEXIST) return fd;  // another process made it meanwhile: open that
    }
    return -1;
}

}  // namespace

void event_log_configure(const std::string& path, int node) {
    event_log.path = path == "none" ? std::string() : absolute_path(path);
    event_log.node = node;
    event_log.notice_given = false;
}

void event_log_set_node(int node) { event_log.node = node; }

void event_log_set_process(int pid) { event_log.pid = pid; }

void event_log_notice_on_stderr(bool allowed) { event_log.notice_allowed = allowed; }

void event_log_write(std::string_view text) {
    if (event_log.path.empty()) return;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string line = line_prefix();
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            line += hex;
        } else {
            line += char(c);
        }
    }
    line += '\n';
    int fd = open_log();
    if (fd < 0) {
        give_notice(errno);
        return;
    }
    ssize_t written;
    do {
        written = write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    int err = written < 0 ? errno : ENOSPC;
    close(fd);
    if (written != ssize_t(line.size())) give_notice(err);
}

}  // namespace pc::host
