// DOS path to host path (the contract is in dos.h).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <string>
#include <vector>

#include "door/platform/dos/dos.h"
#include "door/platform/dos/dos_internal.h"

namespace pc {
namespace {

struct DriveMap {
    bool mapped[DOS_DRIVES] = {};
    std::string folder[DOS_DRIVES];
};

DriveMap& drives() {
    static DriveMap d;
    return d;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_ignoring_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return i == a.size() && b[i] == 0;
}

bool exists(const std::string& path) {
    struct stat sb;
    return lstat(path.c_str(), &sb) == 0;
}

bool is_folder(const std::string& path) {
    struct stat sb;
    return stat(path.empty() ? "." : path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// The name in `dir` that equals `name` without regard to case: the exact
// one when it exists, otherwise the first in byte order (so the choice does
// not depend on directory order). Empty when there is none.
std::string match_component(const std::string& dir, const std::string& name) {
    std::string full = join(dir, name);
    if (exists(full)) return name;
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::string();
    std::string best;
    while (dirent* e = readdir(d)) {
        if (!same_ignoring_case(name, e->d_name)) continue;
        if (best.empty() || best.compare(e->d_name) > 0) best = e->d_name;
    }
    closedir(d);
    return best;
}

// Whether `folder` is `path` or holds it, both as the host resolves them.
bool folder_holds(const std::string& folder, const std::string& path) {
    if (path.compare(0, folder.size(), folder) != 0) return false;
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

std::string real_path(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The root of the current drive: the mapped folder that holds the working
// folder (the innermost, when drives nest), or the working folder itself
// when no drive holds it. A path rooted with a backslash is a DOS path on
// that drive; the host's root is reached only through a host path with "/".
std::string current_drive_root() {
    std::string cwd = real_path(".");
    std::string best;
    size_t best_length = 0;
    if (!cwd.empty()) {
        for (int i = 0; i < DOS_DRIVES; ++i) {
            if (!drives().mapped[i]) continue;
            std::string folder = real_path(drives().folder[i]);
            if (folder.empty() || !folder_holds(folder, cwd)) continue;
            if (best.empty() || folder.size() > best_length) {
                best = drives().folder[i];
                best_length = folder.size();
            }
        }
    }
    return best.empty() ? std::string(".") : best;
}

}  // namespace

void dos_paths_reset(const DriveFolders& folders) {
    DriveMap& d = drives();
    for (int i = 0; i < DOS_DRIVES; ++i) {
        d.mapped[i] = !folders[i].empty();
        d.folder[i] = folders[i];
        // A trailing slash would double up when components are joined on.
        while (d.folder[i].size() > 1 && d.folder[i].back() == '/') d.folder[i].pop_back();
    }
}

int dos_map_path(const char* dos_path, std::string* host_path) {
    if (!dos_path || !*dos_path) return DOS_ERR_PATH_NOT_FOUND;
    bool on_current_drive = dos_path[0] == '\\';
    std::string p(dos_path);
    for (char& c : p)
        if (c == '\\') c = '/';

    std::string base;  // what the components are resolved under
    bool drive = false;
    size_t pos = 0;
    char letter = lower(p[0]);
    if (p.size() >= 2 && p[1] == ':' && letter >= 'a' && letter <= 'z') {
        int i = letter - 'a';
        if (!drives().mapped[i]) return DOS_ERR_INVALID_DRIVE;
        base = drives().folder[i];
        drive = true;
        pos = 2;  // "C:NAME" is taken from the drive's root too
    } else if (on_current_drive) {
        base = current_drive_root();
        drive = true;
        pos = 1;
    } else if (p[0] == '/') {
        base = "/";
        pos = 1;
    }

    std::vector<std::string> parts;
    std::vector<std::string> comps;
    while (pos <= p.size()) {
        size_t slash = p.find('/', pos);
        if (slash == std::string::npos) slash = p.size();
        std::string c = p.substr(pos, slash - pos);
        if (!c.empty() && c != ".") comps.push_back(c);
        pos = slash + 1;
    }

    for (size_t i = 0; i < comps.size(); ++i) {
        const std::string& c = comps[i];
        if (c == "..") {
            // Inside a mapped drive ".." may climb back only as far as the
            // drive's folder; a host path is the sysop's own to walk.
            if (drive) {
                if (parts.empty()) return DOS_ERR_PATH_NOT_FOUND;
                parts.pop_back();
            } else {
                parts.push_back(c);
            }
            continue;
        }
        std::string dir = base;
        for (const std::string& s : parts) dir = join(dir, s);
        std::string found = match_component(dir, c);
        if (found.empty()) {
            if (i + 1 < comps.size() || !is_folder(dir)) return DOS_ERR_PATH_NOT_FOUND;
            found = c;  // a new file keeps the name as given
        }
        parts.push_back(found);
    }

    std::string out = base;
    for (const std::string& s : parts) out = join(out, s);
    if (out.empty()) out = ".";
    *host_path = out;
    return 0;
}

}  // namespace pc
