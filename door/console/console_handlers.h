// The console's side of the vectors com_open hooks.
#pragma once

// Fills door_handlers with the timer tick, the two screen filters and the
// break handler, before the port is opened.
void door_console_init();
