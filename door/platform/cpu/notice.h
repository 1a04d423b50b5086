// Guest misuse of a device (a reserved register, an unsupported service) is
// not an error return: it is a notice, reported once per kind on stderr when
// DOORPC_NOTICES is set, and counted so tests can look.
#pragma once

namespace pc {
void notice_once(const char* what);
int notice_count();
void notice_reset();
}  // namespace pc
