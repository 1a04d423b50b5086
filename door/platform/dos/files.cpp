// DOS file handles over host descriptors, with the sharing modes honoured
// between processes (and between two opens in one process) by host locks.
//
// Every open takes shared open-file-description locks on one-byte markers
// far beyond any data, saying what it does and what it denies: "reading",
// "writing", "denying read", "denying write", and "compatibility mode" or
// "sharing mode". Before taking its own, an open looks for the markers that
// would conflict with it (a reader looks for "denying read", a deny-write
// open looks for "writing", a compatibility open for "sharing mode", ...),
// all while it holds an exclusive flock on the file, so that two opens
// cannot both look, find nothing and then both take their markers. Closing
// the descriptor drops its markers. Description locks belong to one open,
// not to the process, so two opens in one process conflict as under DOS.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/dos/dos.h"
#include "door/platform/dos/dos_internal.h"
#include "door/platform/host/file_owner.h"
#include "door/platform/host/host.h"

namespace pc {
namespace {

constexpr off_t LOCK_BASE = off_t(0x7FFFFFFF00000000LL);
enum Marker {
    MARK_READ,
    MARK_WRITE,
    MARK_DENY_READ,
    MARK_DENY_WRITE,
    MARK_COMPAT,
    MARK_SHARING
};

constexpr uint16_t FIRST_FILE_HANDLE = 5;

struct DosFile {
    bool used = false;
    int fd = -1;
    int lock_fd = -1;  // the same as fd unless fd cannot read (a lock needs read access)
    bool can_read = false, can_write = false;
};

DosFile& slot(uint16_t h) {
    static DosFile files[DOS_MAX_HANDLES];
    return files[h];
}

DosFile* file_of(uint16_t h) {
    if (h < FIRST_FILE_HANDLE || h >= DOS_MAX_HANDLES || !slot(h).used) return nullptr;
    return &slot(h);
}

int free_handle() {
    for (uint16_t h = FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h)
        if (!slot(h).used) return h;
    return -1;
}

struct flock marker_lock(short type, int mark) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = LOCK_BASE + mark;
    fl.l_len = 1;
    return fl;
}

bool locks_missing(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP; }

// True when some other open of the file holds the marker.
bool held_elsewhere(int fd, int mark) {
    struct flock fl = marker_lock(F_WRLCK, mark);
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
        if (locks_missing(errno))
            notice_once("host file system without locks: sharing modes not enforced");
        return false;
    }
    return fl.l_type != F_UNLCK;
}

void hold(int fd, int mark) {
    struct flock fl = marker_lock(F_RDLCK, mark);
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0 && locks_missing(errno))
        notice_once("host file system without locks: sharing modes not enforced");
}

struct Share {
    bool read, write;  // access asked for
    bool compat;
    bool deny_read, deny_write;
};

bool conflicts(int fd, const Share& s) {
    if (held_elsewhere(fd, s.compat ? MARK_SHARING : MARK_COMPAT)) return true;
    if (s.read && held_elsewhere(fd, MARK_DENY_READ)) return true;
    if (s.write && held_elsewhere(fd, MARK_DENY_WRITE)) return true;
    if (s.deny_read && held_elsewhere(fd, MARK_READ)) return true;
    if (s.deny_write && held_elsewhere(fd, MARK_WRITE)) return true;
    return false;
}

void hold_markers(int fd, const Share& s) {
    hold(fd, s.compat ? MARK_COMPAT : MARK_SHARING);
    if (s.read) hold(fd, MARK_READ);
    if (s.write) hold(fd, MARK_WRITE);
    if (s.deny_read) hold(fd, MARK_DENY_READ);
    if (s.deny_write) hold(fd, MARK_DENY_WRITE);
}

// The gate is held for a few system calls only. Some other host program
// could hold a flock of its own on the file for long: rather than hang, the
// open then fails as a sharing violation after about a fifth of a second.
bool gate_enter(int fd) {
    for (int tries = 0; tries < 200; ++tries) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no flock here: go on unguarded
        usleep(1000);
    }
    return false;
}

void gate_leave(int fd) { flock(fd, LOCK_UN); }

// Another process holds the file: what the program does next (wait and
// try again) waits for that process, so it gets real time even on a clock
// that hurries once nobody is on the caller's line.
constexpr Nanos HELD_BY_ANOTHER_NS = 200 * NS_PER_MS;

int held_by_another() {
    host::clock_real_pace_for(HELD_BY_ANOTHER_NS);
    return DOS_ERR_SHARING_VIOLATION;
}

// Checks and takes the markers as one step; DOS_OK or a sharing violation.
int claim(int lock_fd, const Share& s) {
    if (!gate_enter(lock_fd)) return held_by_another();
    int err = conflicts(lock_fd, s) ? held_by_another() : DOS_OK;
    if (!err) hold_markers(lock_fd, s);
    gate_leave(lock_fd);
    return err;
}

void close_file(DosFile& f) {
    if (f.lock_fd >= 0 && f.lock_fd != f.fd) close(f.lock_fd);
    if (f.fd >= 0) close(f.fd);
    f = DosFile{};
}

// Opens the host file, claims the sharing markers and fills a handle.
int open_host(const std::string& host, int flags, const Share& s, bool truncate, uint16_t* handle,
              mode_t mode = 0666) {
    int h = free_handle();
    if (h < 0) return DOS_ERR_TOO_MANY_OPEN_FILES;
    struct stat before;
    bool made = (flags & O_CREAT) && ((flags & O_EXCL) || lstat(host.c_str(), &before) != 0);
    int fd = open(host.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return dos_error_from_errno(errno);
    // Before anyone can open it: a file made by root for the board is the board's.
    if (made) host::take_board_owner(fd, host);
    struct stat sb;
    if (fstat(fd, &sb) != 0 || S_ISDIR(sb.st_mode)) {
        close(fd);
        return DOS_ERR_ACCESS_DENIED;
    }
    DosFile f;
    f.used = true;
    f.fd = fd;
    f.can_read = s.read;
    f.can_write = s.write;
    f.lock_fd = fd;
    if (!s.read) {
        f.lock_fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (f.lock_fd < 0) {
            close(fd);
            return DOS_ERR_ACCESS_DENIED;
        }
    }
    int err = claim(f.lock_fd, s);
    if (!err && truncate && ftruncate(fd, 0) != 0) err = dos_error_from_errno(errno);
    if (err) {
        close_file(f);
        return err;
    }
    slot(uint16_t(h)) = f;
    *handle = uint16_t(h);
    return 0;
}

}  // namespace

int dos_error_from_errno(int e) {
    switch (e) {
    case ENOENT:
        return DOS_ERR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DOS_ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
        return DOS_ERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST:
    case ENOTEMPTY:
        return DOS_ERR_ACCESS_DENIED;
    case EBADF:
        return DOS_ERR_INVALID_HANDLE;
    case ENOMEM:
        return DOS_ERR_NOT_ENOUGH_MEMORY;
    case EXDEV:
        return DOS_ERR_NOT_SAME_DEVICE;
    case ENOSPC:
        return DOS_ERR_DISK_FULL;
    default:
        return DOS_ERR_GENERAL_FAILURE;  // EIO among them
    }
}

int file_create(const char* path, uint16_t* handle) {
    std::string host;
    int err = dos_map_path(path, &host);
    if (err) return err;
    // Create is a compatibility-mode open for reading and writing; the
    // truncation waits until the sharing check has let it in.
    Share s{true, true, true, false, false};
    return open_host(host, O_RDWR | O_CREAT, s, true, handle);
}

int file_create_new(const char* path, uint16_t* handle, mode_t mode) {
    std::string host;
    int err = dos_map_path(path, &host);
    if (err) return err;
    // O_EXCL also refuses a symbolic link, dangling or not.
    Share s{true, true, true, false, false};
    err = open_host(host, O_RDWR | O_CREAT | O_EXCL, s, false, handle, mode);
    struct stat sb;
    return err == DOS_ERR_ACCESS_DENIED && lstat(host.c_str(), &sb) == 0 ? DOS_ERR_FILE_EXISTS
                                                                         : err;
}

int file_open(const char* path, uint8_t mode, uint16_t* handle) {
    uint8_t access = mode & 0x07, sharing = mode & 0x70;
    if (access > DOS_READ_WRITE || (mode & 0x08) || sharing > DOS_DENY_NONE)
        return DOS_ERR_INVALID_ACCESS;
    std::string host;
    int err = dos_map_path(path, &host);
    if (err) return err;
    Share s{};
    s.read = access != DOS_WRITE;
    s.write = access != DOS_READ;
    s.compat = sharing == DOS_SHARE_COMPAT;
    s.deny_read = sharing == DOS_DENY_ALL || sharing == DOS_DENY_READ;
    s.deny_write = sharing == DOS_DENY_ALL || sharing == DOS_DENY_WRITE;
    int flags = access == DOS_READ ? O_RDONLY : access == DOS_WRITE ? O_WRONLY : O_RDWR;
    return open_host(host, flags, s, false, handle);
}

int file_close(uint16_t handle) {
    if (handle < FIRST_FILE_HANDLE) return 0;  // the standard devices stay
    DosFile* f = file_of(handle);
    if (!f) return DOS_ERR_INVALID_HANDLE;
    close_file(*f);
    return 0;
}

int file_read(uint16_t handle, void* buf, uint16_t count, uint16_t* got) {
    *got = 0;
    DosFile* f = file_of(handle);
    if (!f) return DOS_ERR_INVALID_HANDLE;
    if (!f->can_read) return DOS_ERR_ACCESS_DENIED;
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (*got < count) {
        ssize_t n = read(f->fd, p + *got, count - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return *got ? DOS_OK : DOS_ERR_READ_FAULT;  // read fault only when nothing came
        if (n == 0) break;
        *got = uint16_t(*got + n);
    }
    return 0;
}

int file_write(uint16_t handle, const void* buf, uint16_t count, uint16_t* written) {
    *written = 0;
    DosFile* f = file_of(handle);
    if (!f) return DOS_ERR_INVALID_HANDLE;
    if (!f->can_write) return DOS_ERR_ACCESS_DENIED;
    if (count == 0) {
        // DOS truncates (or extends) the file at the current position.
        off_t pos = lseek(f->fd, 0, SEEK_CUR);
        if (pos < 0 || ftruncate(f->fd, pos) != 0) return DOS_ERR_WRITE_FAULT;
        return 0;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buf);
    while (*written < count) {
        ssize_t n = write(f->fd, p + *written, count - *written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) break;  // a full disk is a short count, as on DOS
        if (n < 0) return *written ? DOS_OK : DOS_ERR_WRITE_FAULT;
        *written = uint16_t(*written + n);
    }
    return 0;
}

int file_seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t* position) {
    DosFile* f = file_of(handle);
    if (!f) return DOS_ERR_INVALID_HANDLE;
    if (origin > DOS_SEEK_END) return DOS_ERR_INVALID_FUNCTION;
    int whence = origin == DOS_SEEK_SET ? SEEK_SET : origin == DOS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t pos = lseek(f->fd, offset, whence);
    if (pos < 0) return DOS_ERR_SEEK;  // before the start of the file
    if (position) *position = uint32_t(pos);
    return 0;
}

int file_delete(const char* path) {
    std::string host;
    int err = dos_map_path(path, &host);
    if (err) return err;
    struct stat sb;
    if (lstat(host.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) return DOS_ERR_ACCESS_DENIED;
    if (unlink(host.c_str()) != 0) return dos_error_from_errno(errno);
    return 0;
}

int file_rename(const char* from, const char* to) {
    std::string a, b;
    int err = dos_map_path(from, &a);
    if (err) return err;
    err = dos_map_path(to, &b);
    if (err) return err;
    // DOS refuses to rename onto an existing name.
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_NOREPLACE) != 0)
        return dos_error_from_errno(errno);
    return 0;
}

int file_same(uint16_t handle, const char* path, bool* same) {
    *same = false;
    DosFile* f = file_of(handle);
    if (!f) return DOS_ERR_INVALID_HANDLE;
    std::string host;
    int err = dos_map_path(path, &host);
    if (err) return err;
    struct stat open_sb, named_sb;
    if (fstat(f->fd, &open_sb) != 0) return dos_error_from_errno(errno);
    // A name that is gone names no file at all, so not this one.
    if (stat(host.c_str(), &named_sb) != 0)
        return errno == ENOENT ? DOS_OK : dos_error_from_errno(errno);
    *same = open_sb.st_dev == named_sb.st_dev && open_sb.st_ino == named_sb.st_ino;
    return DOS_OK;
}

namespace {

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a name stands for: a symbolic link is followed to its end, and
// a link that points at nothing yet gives the name the new file will have.
int final_target(const std::string& path, std::string* target) {
    std::string t = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat sb;
        if (lstat(t.c_str(), &sb) != 0 || !S_ISLNK(sb.st_mode)) {
            *target = t;
            return DOS_OK;
        }
        std::vector<char> buf(size_t(sb.st_size > 0 ? sb.st_size : 255) + 1);
        ssize_t n = readlink(t.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return dos_error_from_errno(errno);
        std::string link(buf.data(), size_t(n));
        t = link[0] == '/' ? link : folder_of(t) + "/" + link;
    }
    return DOS_ERR_PATH_NOT_FOUND;  // a loop of links
}

// The new file takes the old one's permissions, and its owner and group as
// far as this user may give them; a file this user may not write is not
// replaced either, just as writing it would be refused.
int take_over_attributes(const std::string& from, const std::string& target) {
    struct stat sb;
    if (stat(target.c_str(), &sb) != 0)
        return errno == ENOENT ? DOS_OK : dos_error_from_errno(errno);
    if (S_ISDIR(sb.st_mode)) return DOS_ERR_ACCESS_DENIED;
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return dos_error_from_errno(errno);
    // Neither owner nor group may be given: the permissions alone are kept.
    if (chown(from.c_str(), sb.st_uid, sb.st_gid) != 0) {
        int ignored = chown(from.c_str(), uid_t(-1), sb.st_gid);
        (void)ignored;
    }
    // After the owner, since a change of owner clears the set-id bits.
    if (chmod(from.c_str(), sb.st_mode & 07777) != 0) return dos_error_from_errno(errno);
    return DOS_OK;
}

int copy_contents(int from_fd, int to_fd) {
    char buf[8192];
    for (;;) {
        ssize_t n = read(from_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return DOS_ERR_READ_FAULT;
        if (n == 0) return fsync(to_fd) == 0 || errno == EINVAL ? DOS_OK : DOS_ERR_WRITE_FAULT;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to_fd, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno == ENOSPC ? DOS_ERR_DISK_FULL : DOS_ERR_WRITE_FAULT;
            done += w;
        }
    }
}

// A link's target on another file system: the new file is copied beside
// it first (made new, never through a link), then renamed over it.
int replace_across(const std::string& from, const std::string& target) {
    std::string beside = target + "$ZNEW";
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return dos_error_from_errno(errno);
    int out = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno == EEXIST && unlink(beside.c_str()) == 0)
        out = open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = dos_error_from_errno(errno);
        close(in);
        return err;
    }
    int err = copy_contents(in, out);
    close(in);
    if (close(out) != 0 && !err) err = DOS_ERR_WRITE_FAULT;
    struct stat sb;
    if (!err && stat(from.c_str(), &sb) == 0 && chmod(beside.c_str(), sb.st_mode & 07777) != 0)
        err = dos_error_from_errno(errno);
    if (!err) err = take_over_attributes(beside, target);
    if (!err && rename(beside.c_str(), target.c_str()) != 0) err = dos_error_from_errno(errno);
    if (err) {
        unlink(beside.c_str());
        return err;
    }
    unlink(from.c_str());
    return DOS_OK;
}

}  // namespace

namespace {

// Whether the name stands for the file expected, which is open as a handle
// or, for DOS_NO_FILE, no file at all.
int name_as_expected(const std::string& target, uint16_t expected, bool* as_expected) {
    struct stat named;
    bool exists = stat(target.c_str(), &named) == 0;
    if (!exists && errno != ENOENT) return dos_error_from_errno(errno);
    if (expected == DOS_NO_FILE) {
        *as_expected = !exists;
        return DOS_OK;
    }
    DosFile* f = file_of(expected);
    if (!f) return DOS_ERR_INVALID_HANDLE;
    struct stat open_sb;
    if (fstat(f->fd, &open_sb) != 0) return dos_error_from_errno(errno);
    *as_expected = exists && named.st_dev == open_sb.st_dev && named.st_ino == open_sb.st_ino;
    return DOS_OK;
}

// Check and replace are one step among the programs that replace through
// this machine: each holds the target folder's lock meanwhile (a few
// system calls). A folder that takes no lock goes unguarded; one held for
// long by some other program fails as a sharing violation.
struct FolderGuard {
    int fd = -1;
    bool held = false;
    explicit FolderGuard(const std::string& folder) {
        fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            held = true;
            return;
        }
        held = gate_enter(fd);
    }
    ~FolderGuard() {
        if (fd < 0) return;
        if (held) gate_leave(fd);
        close(fd);
    }
};

}  // namespace

int file_replace(const char* from, const char* to, bool conditional, uint16_t expected,
                 uint16_t written) {
    std::string a, b, target;
    int err = dos_map_path(from, &a);
    if (err) return err;
    err = dos_map_path(to, &b);
    if (err) return err;
    err = final_target(b, &target);
    if (err) return err;
    FolderGuard guard(folder_of(target));
    if (!guard.held) return held_by_another();
    if (conditional) {
        // Both names as this caller left them: the target the file it
        // read, the new file the one it wrote.
        bool as_expected = false;
        err = name_as_expected(target, expected, &as_expected);
        if (!err && as_expected && written != DOS_NO_FILE)
            err = name_as_expected(a, written, &as_expected);
        if (err) return err;
        if (!as_expected) return DOS_ERR_LOCK_VIOLATION;
    }
    struct stat sb;
    if (lstat(a.c_str(), &sb) != 0) return dos_error_from_errno(errno);
    if (!S_ISREG(sb.st_mode)) return DOS_ERR_ACCESS_DENIED;
    err = take_over_attributes(a, target);
    if (err) return err;
    // One step: readers find the old file or the new one, never no file.
    if (rename(a.c_str(), target.c_str()) == 0) return DOS_OK;
    if (errno == EXDEV) return replace_across(a, target);
    return dos_error_from_errno(errno);
}

int file_create_replacement(const char* path, const char* replacing, uint16_t* handle,
                            bool* keeps) {
    *keeps = false;
    std::string b, target;
    int err = dos_map_path(replacing, &b);
    if (!err) err = final_target(b, &target);
    if (err) return err;
    // Never readable by more than the file it is to replace, not even while
    // it is written: the replace gives it the old file's permissions.
    struct stat sb;
    bool replaces = stat(target.c_str(), &sb) == 0;
    mode_t mode = replaces ? mode_t(sb.st_mode & 0666) : mode_t(0666);
    err = file_create_new(path, handle, mode);
    if (err) return err;
    if (!replaces) {
        *keeps = true;
        return DOS_OK;
    }
    // The owner and group go on the new file now, so that its caller knows
    // before it writes whether the name would keep them; a file of several
    // links would lose all but one of its names.
    int fd = slot(*handle).fd;
    if (fchown(fd, sb.st_uid, sb.st_gid) != 0) {
        int ignored = fchown(fd, uid_t(-1), sb.st_gid);
        (void)ignored;
    }
    struct stat made;
    *keeps = fstat(fd, &made) == 0 && made.st_uid == sb.st_uid && made.st_gid == sb.st_gid &&
             sb.st_nlink == 1;
    return DOS_OK;
}

int file_commit(uint16_t handle) {
    DosFile* f = file_of(handle);
    if (!f) return handle < FIRST_FILE_HANDLE ? DOS_OK : DOS_ERR_INVALID_HANDLE;
    if (fsync(f->fd) != 0 && errno != EINVAL) return DOS_ERR_WRITE_FAULT;
    return 0;
}

void files_reset() {
    for (uint16_t h = FIRST_FILE_HANDLE; h < DOS_MAX_HANDLES; ++h)
        if (slot(h).used) close_file(slot(h));
}

}  // namespace pc
