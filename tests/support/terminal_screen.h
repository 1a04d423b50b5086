// The caller's screen: the bytes the door sent, shown by a real terminal
// emulator (libvterm) the way an ANSI terminal with the PC's character set
// shows them, and read back as code page 437 cells with PC attributes.
#pragma once
#include <string>

#include "tests/support/scenario.h"

namespace scenario {

Screen terminal_screen(const std::string& sent);

}  // namespace scenario
