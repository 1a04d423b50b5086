#include "door/console/door_runtime.h"

#include <cstring>

#include "door/console/console_handlers.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/console/time_keeping.h"
#include "door/core/com_state.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"

void door_runtime_reset() {
    // Two of the application's settings live in the session record: the
    // users-file option and the board's name from its configuration.
    int16_t read_users_file = door_session.read_users_file;
    char bbs_name[sizeof door_session.bbs_name];
    std::memcpy(bbs_name, door_session.bbs_name, sizeof bbs_name);
    door_session_reset();
    door_session.read_users_file = read_users_file;
    std::memcpy(door_session.bbs_name, bbs_name, sizeof bbs_name);
    com_state_reset();
    runtime_flags_reset();
    door_output_reset();
    door_input_reset();
    door_status_reset();
    door_time_reset();
    door_console_init();
}
