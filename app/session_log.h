// What the door tells the sysop's log (DOORPC_LOG, set up by the machine):
// the start of a session, its end, and every change to the list. The words
// are the door's; the host's event log puts the date, time and node in
// front and appends each as one whole line.
#pragma once
#include "app/bulletins.h"
#include "app/zark_list.h"

// The session has started: the node from the drop file goes on every line
// from now on, and one line says the drop file's kind and path, the caller,
// the minutes left, the port and rate and the connection behind it (or that
// a local logon left a configured line unused, one line for each).
void session_log_start(const char* drop_path);

// From now on the end of the program is logged, with its reason and exit
// status: once, after the door's own exit hook has finished the session.
void session_log_end_at_exit();

// The entries the list's last save changed (zark_list_last_save), in the
// caller's name, one line each: the entry's number as the list now stands
// and its names, then each field the save changed with its value before
// and after (an add and a delete: every field that holds something), and
// for a field another program changed too, what this node had read.
void session_log_saved();

// A change the caller asked for that was not saved, and why.
void session_log_save_failed(const ZarkChange& change, ZarkSaveResult result);

// A wrong maintenance password; what was typed is never logged.
void session_log_wrong_password();

// The quit's bulletins: which were written, from how many entries, and
// which were left as they were (a list that could not be read is told by
// write_bulletins itself).
void session_log_bulletins(const BulletinsResult& result);
