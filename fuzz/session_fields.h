// The session record's text fields, each of which must hold its NUL within
// its width whatever a drop file or the caller supplied.
#pragma once

namespace zark_fuzz {

void check_session_fields(const char* target);

}  // namespace zark_fuzz
