#include "app/entry_owner.h"

#include <cstring>

#include "door/core/door_session.h"

bool caller_may_change(const ZarkEntry& entry) {
    const char* caller = door_session.caller_full_name;
    size_t caller_length = strnlen(caller, sizeof door_session.caller_full_name);
    if (caller_length == 6 && std::memcmp(caller, "SYSOP ", 6) == 0) return true;
    // entered_by comes from the file and may fill its width without a NUL.
    size_t owner_length = strnlen(entry.entered_by, sizeof entry.entered_by);
    return caller_length == owner_length &&
           std::memcmp(caller, entry.entered_by, owner_length) == 0;
}
