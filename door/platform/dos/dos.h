// DOS (interrupt 21h) as far as the door uses it. The handler installed on
// vector 21h at boot serves the functions below; the wrappers issue real
// int 21h calls (so hooks on the vector see them) and return 0 for success
// or the DOS error code (DosError below; an int, so callers compare it with
// the numbers DOS documents).
//
// Functions: 02h display output, 25h set vector, 2Ah get date, 2Ch get time,
// 30h version (5.00), 35h get vector, 3Ch create, 3Dh open, 3Eh close,
// 3Fh read, 40h write, 41h delete, 42h seek, 4Bh exec, 4Dh exit code of the
// last program, 56h rename, 5Bh create new, 68h commit; and two of this
// machine's own, for files shared with programs outside it: E0h same file,
// E1h replace (AL 0, 1) and create a replacement (AL 2).
//
// Registers: AH function, AL/BX/CX/DX as DOS has them; DS:DX (path or
// buffer) is Regs::ptr; the second name of 56h (ES:DI) and the command tail
// of 4Bh (a C string of argument words here, not a parameter block) are
// Regs::ptr2; 25h takes and 35h gives the handler in Regs::handler. An error
// comes back as carry set and the DOS error code in AX.
//
// A file made new (3Ch, 5Bh, E1h) takes the owner and group of the board's
// list in its folder, or of the folder (host/file_owner.h), as far as this
// user may give them.
//
// Files: handles 1 and 2 write to the console through the ANSI driver
// (ansi.h); handles 0, 3 and 4 are not open. A write of 0 bytes truncates
// the file at the current position, as DOS does. A full disk gives a short
// count, not an error. Sharing modes are enforced between processes and
// between opens in one process (sharing violation); compatibility-mode opens
// (and create, which is one) mix only with each other. Delete and rename do
// not look at sharing; rename refuses an existing target (access denied).
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"

namespace pc {

void dos_service(Regs& r);

// The DOS error codes this machine gives, with DOS's own numbers.
enum DosError : int {
    DOS_OK = 0,
    DOS_ERR_INVALID_FUNCTION = 1,
    DOS_ERR_FILE_NOT_FOUND = 2,
    DOS_ERR_PATH_NOT_FOUND = 3,
    DOS_ERR_TOO_MANY_OPEN_FILES = 4,
    DOS_ERR_ACCESS_DENIED = 5,
    DOS_ERR_INVALID_HANDLE = 6,
    DOS_ERR_NOT_ENOUGH_MEMORY = 8,
    DOS_ERR_BAD_FORMAT = 11,
    DOS_ERR_INVALID_ACCESS = 12,
    DOS_ERR_INVALID_DRIVE = 15,
    DOS_ERR_NOT_SAME_DEVICE = 17,
    DOS_ERR_SEEK = 25,
    DOS_ERR_WRITE_FAULT = 29,
    DOS_ERR_READ_FAULT = 30,
    DOS_ERR_GENERAL_FAILURE = 31,
    DOS_ERR_SHARING_VIOLATION = 32,
    DOS_ERR_LOCK_VIOLATION = 33,
    DOS_ERR_DISK_FULL = 39,
    DOS_ERR_FILE_EXISTS = 80,
};

// Open modes: access in bits 0-2, sharing in bits 4-6.
constexpr uint8_t DOS_READ = 0x00, DOS_WRITE = 0x01, DOS_READ_WRITE = 0x02;
constexpr uint8_t DOS_SHARE_COMPAT = 0x00, DOS_DENY_ALL = 0x10, DOS_DENY_WRITE = 0x20,
                  DOS_DENY_READ = 0x30, DOS_DENY_NONE = 0x40;
constexpr uint8_t DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2;

// Standard handles: 0 input, 1 output, 2 error (both the console), 3, 4.
// Files get handles 5 up to DOS_MAX_HANDLES - 1 (too many open files beyond).
constexpr uint16_t DOS_STDOUT = 1, DOS_STDERR = 2;
constexpr int DOS_MAX_HANDLES = 20;

int dos_create(const char* path, uint16_t* handle);  // 3Ch, truncates
// 5Bh: like 3Ch, but fails with error 80 (file exists) when anything,
// a link included, already has the name; what is there is never opened.
int dos_create_new(const char* path, uint16_t* handle);
int dos_open(const char* path, uint8_t mode, uint16_t* handle);
int dos_close(uint16_t handle);
int dos_read(uint16_t handle, void* buf, uint16_t count, uint16_t* got);
int dos_write(uint16_t handle, const void* buf, uint16_t count, uint16_t* written);
int dos_seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t* position);
int dos_delete(const char* path);
int dos_rename(const char* from, const char* to);
int dos_commit(uint16_t handle);  // flush to disk

// E0h (BX handle, DS:DX path; AX 1 or 0): whether the open file is still
// the file the name stands for (the same host file: device and inode). A
// name that is gone, or now names another file, gives false.
int dos_same_file(uint16_t handle, const char* path, bool* same);

// E1h (DS:DX new file, ES:DI name; AL 0, or 1 with BX as below): the new
// file takes the name's place in one step, so a reader finds the old file
// or the new one and never none. A symbolic link at the name is followed
// and its target replaced, the link kept; the new file gets the old one's
// permissions and, as far as this user may, its owner and group; a file
// this user may not write is refused (access denied), as a write would be.
// With no file at the name it is a rename. dos_replace_if (AL 1) replaces
// only while the name still stands for the file open as `expected` (BX;
// DOS_NO_FILE: for no file at all) and the new file's name for the file
// open as `written` (CX; DOS_NO_FILE: not checked), checked and replaced as
// one step among the programs that replace through this call; lock
// violation otherwise.
constexpr uint16_t DOS_NO_FILE = 0xFFFF;
int dos_replace_if(const char* from, const char* to, uint16_t expected,
                   uint16_t written = DOS_NO_FILE);
// E1h AL 2 (DS:DX path, ES:DI the name it is to replace; AX handle, CX as
// *keeps): a create new (5Bh) whose file is from the start no more readable
// than the file at `replacing` (through a link there), so that a list kept
// from other users never lies open to them while its next version is
// written, and that has its owner and group as far as this user may give
// them. *keeps: whether the new file, put in its place, would keep the old
// one's owner, group and links (false for a file of several links); true
// when there is no old file.
int dos_create_replacement(const char* path, const char* replacing, uint16_t* handle,
                           bool* keeps = nullptr);
int dos_replace(const char* from, const char* to);

// Text-mode write: every LF goes out as CR LF. Same result code as dos_write;
// a short write is reported as DOS_ERR_WRITE_FAULT.
int dos_write_text(uint16_t handle, const char* text);

void dos_display_char(uint8_t ch);             // 02h
IntHandler dos_get_vector(uint8_t n);          // 35h
void dos_set_vector(uint8_t n, IntHandler h);  // 25h
DateTime dos_get_date_time();                  // 2Ah + 2Ch

// The DOS environment of the program (the host's, read-only).
const char* dos_getenv(const char* name);

// Runs a program and waits (4Bh). The program is a path mapped like any
// other (a host path such as /bin/sh works); the arguments are split at
// blanks into words handed over as they are, with no shell in between. The
// console is handed over for the duration through the hooks below. Returns
// 0 and the child's exit code (128 + the signal for a child killed by one),
// or a DOS error (file not found when the program cannot be found or
// started, path not found when its folder is missing, access denied when it
// may not be run, bad format when it is no program).
int dos_exec(const char* program, const char* args, int* exit_code);
struct ExecHooks {
    void (*before)();  // host console leaves the terminal to the child
    void (*after)();   // and takes it back
    // The terminal the child gets as its standard input, output and error
    // when it is not the program's own (-1, or no hook: the child inherits).
    int (*child_terminal)() = nullptr;
};
void dos_set_exec_hooks(ExecHooks hooks);

// Host signals (SIGINT, SIGTERM) arrive as a DOS break: the machine sets the
// source; DOS calls interrupt 23h at its next service call or idle (an idle
// hook installed by dos_reset). While a program started by 4Bh runs, the
// terminal's SIGINT and SIGQUIT are the child's and are ignored here.
void dos_set_break_source(bool (*take_break)());
void dos_check_break();

// The host folder behind each drive letter, [0] for A: to [25] for Z:; an
// empty one leaves its letter unmapped.
constexpr int DOS_DRIVES = 26;
using DriveFolders = std::array<std::string, DOS_DRIVES>;

// DOS path to host path: backslashes become slashes, a drive letter maps
// through the drive folders given to dos_reset, a path rooted with a
// backslash is on the current drive (the mapped folder holding the working
// folder, or the working folder itself), one rooted with "/" is the host's
// own path, every existing component is matched without regard to case, a
// new last component keeps the name as given. Returns 0 or the DOS error
// (path not found, invalid drive).
int dos_map_path(const char* dos_path, std::string* host_path);

// Closes every handle and takes the drive map given (none by default);
// resets the ANSI driver; (re)installs the break idle hook. The break source
// and the exec hooks are wiring and stay as set.
void dos_reset(const DriveFolders& drives = {});

}  // namespace pc
