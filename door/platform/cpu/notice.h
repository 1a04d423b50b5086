// Guest misuse of a device (a reserved register, an unsupported service) is
// not an error return: it is a notice, counted so tests can look, and
// reported once per kind on stderr when the machine is configured to.
#pragma once

namespace pc {
void notice_once(const char* what);
int notice_count();
void notice_reset(bool report_on_stderr = false);  // forgets the kinds seen
}  // namespace pc
