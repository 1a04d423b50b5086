// The one place where the door's session ends: every screen that ends the
// program (the menus, the closing screen, the exit hook) calls down to it.
#pragma once
#include <cstdint>

// Program identity.
extern const char zark_door_name[21];  // "The Zark List Door"
extern const char zark_version[9];     // "1.2"

// Run state: set once door_init succeeded / once door_exit has run.
extern int16_t door_initialised;
extern int16_t door_exit_done;

// Runs door_exit when the door is initialised and it has not run yet;
// installed with atexit after a successful door_init.
void door_exit_hook();

// Ends the session here (door_exit, recorded as done) and the program with
// the given status. Used by the menus and the closing screen.
[[noreturn]] void end_door_program(int status);
