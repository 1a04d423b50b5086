// The program's entry: command line, configuration record, door start-up,
// title screen, main menu, and the single door_exit of every ending.
#pragma once
#include <cstdint>

// The whole door program. Expects a booted machine; never boots one itself.
// Ends the process with exit(): status 0 after a normal leave or when the
// menu finds the session ending, 1 on every start-up failure and when the
// session ends right after a key read.
int zark_main(int argc, char** argv);

// Program identity.
extern const char zark_door_name[21];     // "The Zark List Door"
extern const char zark_version[9];        // "1.2"

// Run state: set once door_init succeeded / once door_exit has run.
extern int16_t door_initialised;
extern int16_t door_exit_done;

// Port specification from the command line (13 characters and the NUL).
extern char port_spec[14];

// Start-up messages, each in its own buffer so the argument fits behind it.
constexpr int STARTUP_MESSAGE_SIZE = 128;
constexpr int STARTUP_MESSAGE_COUNT = 9;

// The application's farewells, indexed by exit_reason.
extern const char* const zark_exit_messages[6];

// Runs door_exit when the door is initialised and it has not run yet;
// installed with atexit after a successful door_init.
void door_exit_hook();

// Ends the session here (door_exit, recorded as done) and the program with
// the given status. Used by the menu and the closing screen.
[[noreturn]] void end_door_program(int status);

// The text reported for a door_init result (1 to 9), argument appended as
// the table of start-up messages says; an empty text for other results.
// Writes into a 128-byte buffer and returns it.
const char* startup_message(int code, const char* drop_path, const char* second_arg,
                            char* buffer);

// Title screen with the list load; waits for a key.
void title_screen();
