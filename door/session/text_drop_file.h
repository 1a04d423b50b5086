// The line-oriented drop files: DOOR.SYS (52 or 31 lines), DOOR32.SYS,
// DORINFOn.DEF, CALLINFO.BBS and GENERIC.SYS, with CR LF or LF line ends.
// Read once, closed at once, never written back.
#pragma once

// Reads the kind already in door_session.drop_kind. Returns 0, 1 (cannot
// open), 2 (cannot read, or empty) or 9 (out of memory).
int read_text_drop_file(const char* path);
