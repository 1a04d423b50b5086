#include "door/console/node_report.h"

#include <cstring>

#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/machine.h"

namespace {

constexpr int MINUTES_PER_DAY = 1440;

// A fixed-width field without its padding.
std::string trimmed(const char* field, size_t size) {
    size_t n = strnlen(field, size);
    while (n && field[n - 1] == ' ') --n;
    return std::string(field, n);
}

// The request comes in the middle of a wait: the time is read from the
// machine's clock directly, so nothing of the session record changes.
void fill(pc::NodeReport* r) {
    r->node = trimmed(door_session.node_text, sizeof door_session.node_text);
    r->caller = trimmed(door_session.caller_full_name, sizeof door_session.caller_full_name);
    pc::DateTime now = pc::local_time();
    int used = now.hour * 60 + now.minute - time_text_minutes(door_session.start_time_text);
    if (used < 0) used += MINUTES_PER_DAY;
    r->minutes_left = door_session.minutes_left - used;
    // The inactivity clock counts the timer's seconds (19 ticks of 18.2 a
    // second) and minutes of 59 of them.
    int ticks = (int(idle_minutes) * 59 + int(idle_seconds)) * 19;
    r->idle_seconds = ticks * 10 / 182;
}

}  // namespace

void door_node_report_install() { pc::set_node_report(fill); }
