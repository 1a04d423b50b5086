// Files a program makes beside a board's list belong to the board, not to
// whoever ran the program: a sysop's run as root must not leave a lock, a
// log or a bulletin that the board's own user may no longer open.
#pragma once
#include <string>

namespace pc::host {

// The name of the file (in any folder, matched without regard to case)
// whose owner and group new files in that folder take; without such a
// file, or with an empty name, they take the folder's.
void new_files_owner_from(const std::string& name);

// Gives the file just made at host_path (open as fd) that owner and group,
// as far as this process may set them (root may set both, another user
// only a group of his own); what it may not set stays as it was.
void take_board_owner(int fd, const std::string& host_path);

}  // namespace pc::host
