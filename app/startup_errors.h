// What the sysop reads on standard error when the door cannot start, or
// starts with something amiss: each text names the file, the host path it
// was looked for at, or the setting to change. Worked out after the fact
// from the same inputs the start-up used; nothing here changes a result.
// Every text starts with the program's name and ends with a line end.
#pragma once
#include <string>

// The command line, for no arguments and --help.
std::string usage_text();

// Why the configuration file (a DOS path, as the command line gives it)
// could not be opened or read.
std::string config_failure_text(const char* path);

// A warning when the configuration file is not exactly one record long;
// empty when it is.
std::string config_size_warning(const char* path);

// Why door_init ended with `code` (1 to 9): the drop-file path as the
// configuration holds it, the second command-line argument (or "").
std::string door_init_failure_text(int code, const char* drop_path, const char* second_arg);

// There is no local console because standard input or output is no
// terminal; empty when there is no need to say so.
std::string no_console_notice(bool in_is_terminal, bool out_is_terminal);

// After a good start: the drop file is for a remote caller, but the COM
// port the door then drives has no caller's connection behind it (no
// DOORPC_COMn), so the session ends at once as a lost carrier. Names the
// port and the setting; empty when there is nothing to say.
std::string com_connection_warning(const char* drop_path);
