#include "app/session_end.h"

#include <cstdlib>

#include "door/session/door_init.h"

const char zark_door_name[21] = "The Zark List Door";
const char zark_version[9] = "1.2";

int16_t door_initialised = 0;
int16_t door_exit_done = 0;

void door_exit_hook() {
    if (door_initialised && !door_exit_done) {
        door_exit_done = 1;
        door_exit();
    }
}

void end_door_program(int status) {
    door_exit_hook();
    std::exit(status);
}
