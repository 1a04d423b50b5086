#include "door/console/console_handlers.h"

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/console/time_keeping.h"
#include "door/core/door_handlers.h"
#include "door/serial/com.h"

namespace {

void poll_local_keys() { local_key_poll(); }

}  // namespace

void door_console_init() {
    door_handlers =
        DoorHandlers{timer_tick, video_hook, console_hook, break_handler, poll_local_keys};
}
