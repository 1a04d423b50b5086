#include "door/platform/host/file_owner.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pc::host {
namespace {

std::string owner_file;

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The owner file in the folder, under any spelling; never the new file.
bool owner_file_in(const std::string& folder, const struct stat& made, struct stat* found) {
    if (owner_file.empty()) return false;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return false;
    bool ok = false;
    while (const dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, owner_file.c_str()) != 0) continue;
        struct stat sb;
        // Through a link: the list it stands for is the board's.
        if (stat((folder + "/" + e->d_name).c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
        if (sb.st_dev == made.st_dev && sb.st_ino == made.st_ino) continue;
        *found = sb;
        ok = true;
        break;
    }
    closedir(d);
    return ok;
}

}  // namespace

void new_files_owner_from(const std::string& name) { owner_file = name; }

void take_board_owner(int fd, const std::string& host_path) {
    struct stat made, board;
    if (fstat(fd, &made) != 0) return;
    std::string folder = folder_of(host_path);
    if (!owner_file_in(folder, made, &board) && stat(folder.c_str(), &board) != 0) return;
    if (made.st_uid == board.st_uid && made.st_gid == board.st_gid) return;
    if (fchown(fd, board.st_uid, board.st_gid) == 0) return;
    int ignored = fchown(fd, uid_t(-1), board.st_gid);
    (void)ignored;
}

}  // namespace pc::host
