// The sysop's log: one line per event, each "YYYY-MM-DD HH:MM:SS node N "
// and the event's words, appended to a file that every node (and the
// sysop's tools) may write at once. Each line goes out in a single write on
// a descriptor opened for appending, so lines from many processes never
// tear or interleave. A log that cannot be written never stops the program:
// it says so once on standard error (after the door's screen, while that
// has the terminal) and the program goes on without it.
#pragma once
#include <string>
#include <string_view>

namespace pc::host {

// Where the lines go from now on: a host path (a relative one is taken from
// the current folder now), or nothing when the path is empty or "none".
// `node` goes in front of every line; 0 or less: no node yet ("node -").
void event_log_configure(const std::string& path, int node);

// One line: the date, time and node in front, the line end behind. Control
// bytes in the text (a stray line end, an escape) are written as \xNN, so
// one event stays one line and nothing in it acts on a terminal; line ends
// at the end of the text are dropped.
void event_log_write(std::string_view text);

// The node number once it is known (the drop file names it).
void event_log_set_node(int node);

// The process behind the lines while no node is known ("node - pid N"), so
// that a start that failed before its drop file was read is told apart
// from another node's; 0: not shown.
void event_log_set_process(int pid);

// Standard error may not be the place for the one notice about a log that
// cannot be written (it is the caller's line): then it is not given.
void event_log_notice_on_stderr(bool allowed);

}  // namespace pc::host

// The two that the sysop's tools call, by their plain names too.
using pc::host::event_log_configure;
using pc::host::event_log_write;
