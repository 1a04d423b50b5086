// Start and end of a door session: door_init turns a drop file and the port
// arguments into a running session, door_exit writes back, says farewell and
// restores everything door_init changed.
#pragma once
#include <cstdint>

#include "door/core/runtime_flags.h"

// Options the application sets before door_init.
extern int16_t hangup_on_carrier_loss;    // default 0
extern const char* const* exit_messages;  // six farewells by exit_reason
extern int16_t exit_color;                // default 13
extern const char* const default_exit_messages[EXIT_REASON_COUNT];
// read_users_file lives in door_session (DoorSession::read_users_file), the
// door's name for the status line in door_program_name (status_line.h).

// Result: 0 started, 1-9 as the start-up messages describe. The drop-file
// path is upper-cased in place. Either further argument may be null or empty.
int door_init(char* drop_path, const char* second, const char* third);

// Only after door_init returned 0, and only once.
void door_exit();

// The options to their defaults: no hang-up on carrier loss, the built-in
// farewells in colour 13, no door name, no users file, inactivity warning after 2 and end
// after 5 minutes. For tests; a program sets its own before door_init.
void door_options_reset();
