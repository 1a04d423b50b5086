// The program's entry: command line, configuration record, door start-up,
// title screen, main menu, and the single door_exit of every ending.
#pragma once
#include <cstdint>

#include "door/core/runtime_flags.h"

// The whole door program. Expects a booted machine; never boots one itself.
// Ends the process with exit(): status 0 after a normal leave or when the
// menu finds the session ending, 1 on every start-up failure and when the
// session ends right after a key read.
int zark_main(int argc, char** argv);

// Port specification from the command line (13 characters and the NUL).
extern char port_spec[14];

// The port specification as the door keeps it from this command line: the
// second argument when there are exactly two, cut to 13 characters; else
// empty. Fills the 14-byte buffer and returns it.
const char* command_line_port_spec(int argc, char** argv, char* buffer);

// Start-up messages, each in its own buffer so the argument fits behind it.
constexpr int STARTUP_MESSAGE_SIZE = 128;
constexpr int STARTUP_MESSAGE_COUNT = 9;

// The application's farewells, indexed by exit_reason.
extern const char* const zark_exit_messages[EXIT_REASON_COUNT];

// The text reported for a door_init result (1 to 9), argument appended as
// the table of start-up messages says; an empty text for other results.
// Writes into a 128-byte buffer and returns it.
const char* startup_message(int code, const char* drop_path, const char* second_arg, char* buffer);
