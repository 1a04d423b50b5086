#include "door/console/status_line.h"

#include "door/core/runtime_flags.h"


// The status rows and the hot keys arrive with the status-line work. Until
// then a refresh request is taken and answered with nothing drawn, and no
// key is a hot key, so every extended key reaches the application.
void door_status_show() { status_refresh = 0; }

void door_status_clear() {}

int16_t door_sysop_key(uint16_t /*key*/) { return 0; }
