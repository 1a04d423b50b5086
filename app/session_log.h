// What the door tells the sysop's log (DOORPC_LOG, set up by the machine):
// the start of a session, its end, and every change to the list. The words
// are the door's; the host's event log puts the date, time and node in
// front and appends each as one whole line.
#pragma once
#include "app/zark_list.h"

// The session has started: the node from the drop file goes on every line
// from now on, and one line says the drop file's kind and path, the caller,
// the minutes left, the port and rate and the connection behind it (or that
// a local logon left a configured line unused, one line for each).
void session_log_start(const char* drop_path);

// From now on the end of the program is logged, with its reason and exit
// status: once, after the door's own exit hook has finished the session.
void session_log_end_at_exit();

// A change the list's save has just written, in the caller's name: an
// add (after), an edit (before and after) or a delete (before); `number` is
// the entry's number as this node shows it.
void session_log_list_change(ZarkChangeKind kind, int number, const ZarkEntry* before,
                             const ZarkEntry* after);
