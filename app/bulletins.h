// The two bulletin files written when a caller leaves through the menu: the
// list in its current order, as plain text and as ANSI text, for the BBS to
// show its callers.
#pragma once

// Writes the plain bulletin, then the ANSI one. Each replaces the previous
// file only when it was written whole; a bulletin that could not be is
// reported on screen and the previous one stays.
void write_bulletins();

// The names a bulletin's save uses beside it: the new text while it is
// written, the previous bulletin while the new one takes its place, and the
// lock that keeps two nodes from saving it at once.
extern const char BULLETIN_TEMP_SUFFIX[];
extern const char BULLETIN_ASIDE_SUFFIX[];
extern const char BULLETIN_LOCK_SUFFIX[];
