// The connection a DOOR32.SYS names: its first line is the kind of line the
// BBS hands over (0 none, 1 serial, 2 telnet), its second the descriptor
// the door inherited for it. Only those two lines are read here; the rest
// of the file is the door's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "door/platform/host/connection_internal.h"

namespace pc::host {
namespace {

// More than any DOOR32.SYS holds; the first two lines are all we need.
constexpr size_t READ_LIMIT = 4096;
constexpr long MAX_HANDLE = 1 << 20;

// The file's first `count` lines without their CR LF or LF and trailing
// blanks; false with the reason when it cannot be read.
bool first_lines(const std::string& path, std::string lines[], int count, std::string* why) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *why = "it is not a file";
        return false;
    }
    char buf[READ_LIMIT];
    ssize_t got = read(fd, buf, sizeof buf);
    int read_errno = errno;
    close(fd);
    if (got < 0) {
        *why = std::strerror(read_errno);
        return false;
    }
    std::string text(buf, size_t(got));
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        lines[i] = line;
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return true;
}

// A whole number with an optional minus sign (ENiGMA-style -1 handles are
// numbers too, just not descriptors); false when the line is not one.
bool whole_number(const std::string& line, long* value) {
    size_t i = 0;
    bool negative = !line.empty() && line[0] == '-';
    if (negative) i = 1;
    if (i >= line.size()) return false;
    long v = 0;
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        if (v <= MAX_HANDLE) v = v * 10 + (line[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}

bool is_socket(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string parse_door32(const std::string& path, bool raw, ConnectionSpec* wanted) {
    if (path.empty())
        return "has no DOOR32.SYS path after door32: (for example door32:/sbbs/node1/door32.sys)";
    std::string lines[2];
    std::string why;
    if (!first_lines(path, lines, 2, &why))
        return "names the DOOR32.SYS " + path + ", which cannot be read: " + why;
    long type = 0;
    if (!whole_number(lines[0], &type) || type < 0 || type > 2)
        return "names the DOOR32.SYS " + path + ", whose line 1 '" + lines[0] +
               "' is not a line type (0 local, 1 serial, 2 telnet)";
    ConnectionSpec s;
    if (type == 0) {
        *wanted = s;  // a local session: no caller's line
        return std::string();
    }
    long handle = -1;
    if (!whole_number(lines[1], &handle) || handle < 0 || handle > MAX_HANDLE ||
        fcntl(int(handle), F_GETFL) < 0)
        return "names the DOOR32.SYS " + path + ", whose line 2 '" + lines[1] +
               "' is not a descriptor open in this program: the BBS must pass the caller's " +
               (type == 1 ? "line" : "socket") + " on to the door, open, under that number";
    s.kind = ConnectionKind::Fd;
    s.fd = int(handle);
    // Telnet lives on a socket only: a BBS that hands over a terminal has
    // already taken the telnet off it.
    s.telnet = type == 2 && !raw && is_socket(s.fd);
    s.negotiated = s.telnet;
    *wanted = s;
    return std::string();
}

}  // namespace pc::host
