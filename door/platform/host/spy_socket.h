// The door's local console on demand: a Unix socket where `zarkspy` lends a
// headless node the sysop's terminal (its descriptor passed over the socket)
// and where `zarkspy --list` asks what the node is doing. Nothing runs while
// nobody connects: the socket is one more descriptor in the wait's poll.
//
// Messages (SOCK_SEQPACKET, one line each, no line end):
//   to the door:   "attach TERM CHARSET" with the terminal's descriptor,
//                  "list", and after attaching "resize"
//   from the door: "attached", "busy WORDS", "refused WORDS",
//                  "report FIELDS" (the list line), "detached WORDS",
//                  "ended STATUS" ("ended" when the status is not known)
// The terminal is given back when the sysop types Ctrl-] there, when it
// closes, when `zarkspy` goes away, and when the program ends (then with the
// door's last screen left on it and the exit status told).
#pragma once
#include <string>

#include "door/platform/host/host.h"

namespace pc::host {

struct SpyHooks {
    ConsoleIo io;               // what the lent terminal shows and types into
    bool (*has_own_console)();  // a node at a terminal of its own takes no spy
    std::string (*report)();    // this node for a sysop's list, one line
};

// Listens at `path` (mode 0600). A socket this user left behind with no
// door on it is replaced; anything else already there is refused. Returns
// an empty text, or what is wrong in words for the sysop.
std::string spy_open(const std::string& path, const SpyHooks& hooks);

// A sysop's terminal is the console now.
bool spy_attached();

// The program ends with `status` (-1: not known): an attached sysop keeps
// the last screen and hears the status; the socket file goes. Idempotent;
// also runs from the program's exit with the real status.
void spy_close(int status);

// The words a message from the other side may carry onto a terminal:
// control characters (C0, DEL, and C1 in UTF-8) become '?'.
std::string spy_printable(const std::string& text);

}  // namespace pc::host
