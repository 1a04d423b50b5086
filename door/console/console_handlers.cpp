#include "door/console/console_handlers.h"

#include "door/console/output.h"
#include "door/console/time_keeping.h"
#include "door/core/door_handlers.h"
#include "door/serial/com.h"

void door_console_init()
{
    door_handlers = DoorHandlers{timer_tick, video_hook, console_hook, break_handler};
}
