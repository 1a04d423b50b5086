#include "notice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace pc {
namespace {
std::set<std::string>& seen() {
    static std::set<std::string> s;
    return s;
}
}  // namespace

void notice_once(const char* what) {
    if (!seen().insert(what).second) return;
    if (std::getenv("DOORPC_NOTICES")) std::fprintf(stderr, "doorpc: %s\n", what);
}

int notice_count() { return int(seen().size()); }
void notice_reset() { seen().clear(); }

}  // namespace pc
