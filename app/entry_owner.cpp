#include "app/entry_owner.h"

#include <cstring>

#include "app/config.h"
#include "door/core/door_session.h"

namespace {

bool caller_is(const char* caller, size_t caller_length, const char* name, size_t width) {
    size_t length = strnlen(name, width);
    return caller_length == length && std::memcmp(caller, name, length) == 0;
}

}  // namespace

bool caller_may_change(const ZarkEntry& entry) {
    const char* caller = door_session.caller_full_name;
    size_t caller_length = strnlen(caller, sizeof door_session.caller_full_name);
    if (caller_is(caller, caller_length, "SYSOP ", 6)) return true;
    // No Linux BBS names its sysop "SYSOP ": the sysop the configuration
    // names moderates the list too. An empty name is a field left unused.
    const char* sysop = zark_settings.sysop_name;
    if (sysop[0] != '\0' &&
        caller_is(caller, caller_length, sysop, sizeof zark_settings.sysop_name))
        return true;
    // entered_by comes from the file and may fill its width without a NUL.
    return caller_is(caller, caller_length, entry.entered_by, sizeof entry.entered_by);
}
