#include "door/platform/host/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

namespace {

std::string log_path = "zark.log";
int log_node = 0;

}  // namespace

void event_log_configure(const std::string& path, int node) {
    log_path = path.empty() ? "zark.log" : path;
    log_node = node;
}

void event_log_write(std::string_view text) {
    if (log_path == "none") return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line = std::string(stamp) + " node " + std::to_string(log_node) + " ";
    line.append(text);
    line += "\n";
    int fd = open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line.data(), line.size());
    (void)ignored;
    close(fd);
}
