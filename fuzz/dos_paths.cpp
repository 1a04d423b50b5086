// DOS paths to host paths, on a small tree of mixed-case names behind two
// drives (one mapped with a trailing slash): a path on a mapped drive never
// comes out above the drive's folder, however its ".." and separators are
// arranged; an unmapped drive is refused; an existing file opens read-only.
#define FUZZ_TARGET_NAME "dos_paths"
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "door/platform/dos/dos.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

void make_tree() {
    const std::string root = drive_folder();
    for (const char* dir : {"/BBS", "/BBS/Sub", "/data"}) mkdir((root + dir).c_str(), 0700);
    write_file("BBS/DOOR.SYS", "COM0:\r\n");
    write_file("BBS/Sub/users", "x");
    write_file("Readme.TXT", "x");
}

// The result lies in `folder` and climbs nowhere once there.
bool inside(const std::string& host, const std::string& folder) {
    if (host.compare(0, folder.size(), folder) != 0) return false;
    if (host.size() > folder.size() && host[folder.size()] != '/') return false;
    std::string rest = host.substr(folder.size());
    for (size_t at = 0; at < rest.size();) {
        size_t end = rest.find('/', at);
        if (end == std::string::npos) end = rest.size();
        if (rest.compare(at, end - at, "..") == 0) return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

void check_dos_paths(const uint8_t* data, size_t size) {
    Input in(data, size);
    const std::string path = in.text(300);

    const std::string d_folder = drive_folder() + "/BBS";
    drive_d_folder = d_folder + "/";  // mapped by every boot
    begin_input();
    make_tree();

    std::string host;
    const int rc = pc::dos_map_path(path.c_str(), &host);
    FUZZ_CHECK(rc == 0 || rc == 3 || rc == 15, "a DOS error the services know");
    const char letter = path.size() >= 2 && path[1] == ':' ? char(path[0] | 0x20) : 0;
    if (letter >= 'a' && letter <= 'z') {
        const bool mapped = letter == 'c' || letter == 'd';
        FUZZ_CHECK(mapped || rc == 15, "an unmapped drive is an invalid drive");
        if (rc == 0) {
            const std::string& folder = letter == 'c' ? drive_folder() : d_folder;
            FUZZ_CHECK(inside(host, folder), path + " -> " + host);
        }
    }
    if (rc == 0 && letter >= 'a' && letter <= 'z') {
        uint16_t h = 0;
        if (pc::dos_open(path.c_str(), pc::DOS_READ | pc::DOS_DENY_NONE, &h) == 0) pc::dos_close(h);
    }
    end_input();
}

}  // namespace zark_fuzz
