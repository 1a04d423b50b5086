// The caller's connection behind each COM port: a host connection and the
// modem between it and the port's line, chosen by DOORPC_COMn.
#pragma once
#include <string>

#include "door/platform/dev/modem.h"

namespace pc {

struct MachineConfig;

// Opens every configured connection (a listening one waits for its caller
// here). Empty text, or the first failure with the variable's name in front.
std::string com_links_open(const MachineConfig& cfg);

// Puts a modem on each opened port's line (after the lines are wired) and
// starts the connections.
void com_links_attach();

// At the end: the last output goes out within a bounded time, the calls
// are hung up and the descriptors given back as found.
void com_links_close();

// COM n's connection given back unused, as found (nothing hung up): its
// port has no connection from now on.
void com_link_release(int n);

// The modem of COM n (1..4) when that port has a connection; else null.
Modem* com_link_modem(int n);

}  // namespace pc
