// The door's log: one line per event, appended to a file that every node of
// a board and the sysop's tools share.
#pragma once
#include <string>
#include <string_view>

// Where the lines go ("none": nowhere) and the node that writes them.
void event_log_configure(const std::string& path, int node);

// Appends one line: the date, the time, the node and `text`, with its line
// end, in a single write, so lines of several writers never interleave.
void event_log_write(std::string_view text);
