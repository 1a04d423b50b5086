// The session record and its start values.
#include "door/core/door_session.h"

#include <cstdlib>

#include "door/platform/dos/dos.h"

namespace {

constexpr DoorSession session_start_values() {
    DoorSession s{};
    s.node_text[0] = ' ';
    s.node_text[1] = ' ';
    s.page_length = 23;
    return s;
}

}  // namespace

constinit DoorSession door_session = session_start_values();

void door_session_reset() {
    if (door_session.drop_open) pc::dos_close(door_session.drop_handle);
    if (door_session.users_open) pc::dos_close(door_session.users_handle);
    std::free(door_session.drop_image);
    std::free(door_session.conf_registered);
    std::free(door_session.users_raw);
    door_session = session_start_values();
}
