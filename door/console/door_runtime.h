// The one way the door's runtime comes back to its start values: door_init
// uses it, and so does every test and benchmark that starts a session.
#pragma once

// Every runtime record and flag to its start values: the session record,
// the serial state, the runtime flags, output, input, the timer counters,
// and the console's handlers for com_open. What the application sets before
// door_init stays: its options (door_options_reset) and the board's name.
void door_runtime_reset();
