// The door's runtime started in-process the way door_init leaves it (start
// values, vectors hooked, start time taken), on a machine already booted.
// The console fixture, the scenario bodies and the benchmarks all start here.
#pragma once
#include <cstdint>

#include "door/console/door_runtime.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/serial/com.h"

namespace door_test {

// `port` is the drop file's COM port: 0 opens none, 1 to 4 the real driver
// on that UART (a caller must be on its line, or the session starts ended).
inline void start_door_runtime(bool local, int16_t minutes_left = 60, int16_t port = 0) {
    door_runtime_reset();
    door_set_inactivity(2, 5);
    DoorSession& s = door_session;
    s.screen_display = 1;
    s.ansi_enabled = 1;
    s.ansi_screen = 1;
    s.local_mode = local ? 1 : 0;
    s.drop_closed = 1;
    s.minutes_left = minutes_left;
    s.com_port = port;
    com_open(port);
    door_take_start_time();
}

}  // namespace door_test
