// The two bulletin files written when a caller leaves through the menu: the
// list in its current order, as plain text and as ANSI text, for the BBS to
// show its callers.
#pragma once

struct BulletinsResult {
    bool list_read;  // false: both bulletins were left as they were
    int entries;     // the entries they list
    bool plain_written, ansi_written;
};

// Reads the list anew (other nodes' saves taken in, this node's unsaved
// edits kept, as they go out with its next save), sorts it by date and
// writes the plain bulletin, then the ANSI one. Each replaces the previous
// file only when it was written whole; a bulletin that could not be is
// reported on screen and the previous one stays. A list that cannot be
// read now keeps both, and the sysop is told why.
BulletinsResult write_bulletins();

// The names a bulletin's save uses beside it: the new text while it is
// written, the previous bulletin while the new one takes its place, and the
// lock that keeps two nodes from saving it at once.
extern const char BULLETIN_TEMP_SUFFIX[];
extern const char BULLETIN_ASIDE_SUFFIX[];
extern const char BULLETIN_LOCK_SUFFIX[];
