// The door's runtime started for a local session inside a scenario's child,
// the way door_init leaves it: start values, vectors hooked, start time taken.
#pragma once
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/console/time_keeping.h"
#include "door/serial/com.h"
#include "door/serial/line_flags.h"
#include "door/session/door_session.h"

inline void start_local_door_session() {
    door_session_reset();
    com_reset();
    door_output_reset();
    door_input_reset();
    door_time_reset();
    door_session.screen_display = 1;
    door_session.ansi_enabled = 1;
    door_session.ansi_screen = 1;
    door_session.local_mode = 1;
    door_session.drop_closed = 1;
    door_session.minutes_left = 60;
    com_open(0);
    door_take_start_time();
}
