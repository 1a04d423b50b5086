#include "door/platform/cpu/notice.h"

#include <cstdio>
#include <set>
#include <string>

namespace pc {
namespace {
struct Notices {
    std::set<std::string> seen;
    bool report = false;
};

Notices& notices() {
    static Notices n;
    return n;
}
}  // namespace

void notice_once(const char* what) {
    if (!notices().seen.insert(what).second) return;
    if (notices().report) std::fprintf(stderr, "doorpc: %s\n", what);
}

int notice_count() { return int(notices().seen.size()); }

void notice_reset(bool report_on_stderr) {
    notices().seen.clear();
    notices().report = report_on_stderr;
}

}  // namespace pc
