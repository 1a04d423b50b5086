// Inside the host bridges: what the console tells the signal handlers.
#pragma once

namespace pc::host {

// While a DOS shell has the terminal, the interrupt key typed there belongs
// to the child: a SIGINT sent by the terminal driver is then not
// a break request for the door (one sent by kill still is).
void set_terminal_interrupts_for_child(bool child);

}  // namespace pc::host
