#include "app/file_lock.h"

#include "door/platform/cpu/clock.h"
#include "door/platform/dos/dos.h"

namespace {

constexpr uint32_t RETRY_MS = 50;
// A name replaced between the open and the check is tried again at once;
// only a name replaced over and over runs out of these.
constexpr int NAME_CHANGED_TRIES = 10;

int open_deny_all(const char* lock_path, uint16_t* handle) {
    return pc::dos_open(lock_path, pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, handle);
}

int open_or_make(const char* lock_path, uint16_t* handle) {
    int rc = open_deny_all(lock_path, handle);
    if (rc != pc::DOS_ERR_FILE_NOT_FOUND) return rc;
    // "Create new" never opens what is already there, so a file another node
    // made a moment ago is not truncated and a link at the name is not
    // followed; whoever made it, the deny-all open decides who holds it.
    // A folder that takes no new file keeps its error.
    uint16_t created = 0;
    rc = pc::dos_create_new(lock_path, &created);
    if (rc == 0) pc::dos_close(created);
    if (rc != 0 && rc != pc::DOS_ERR_FILE_EXISTS) return rc;
    return open_deny_all(lock_path, handle);
}

}  // namespace

int file_lock_try(const char* lock_path, uint16_t* handle) {
    for (int tries = 0; tries < NAME_CHANGED_TRIES; tries++) {
        int rc = open_or_make(lock_path, handle);
        if (rc != 0) return rc;
        // The file opened may have lost its name since: deleted, the name
        // then made anew by another node, which holds that file instead.
        if (file_lock_held(lock_path, *handle)) return 0;
        pc::dos_close(*handle);
    }
    return pc::DOS_ERR_SHARING_VIOLATION;
}

int file_lock_take(const char* lock_path, uint16_t* handle) {
    uint32_t waited = 0;
    for (;;) {
        int rc = file_lock_try(lock_path, handle);
        // Only another node holding the lock goes away by waiting; a missing
        // folder or a name that may not be written stays as it is.
        if (rc != pc::DOS_ERR_SHARING_VIOLATION || waited >= FILE_LOCK_WAIT_MS) return rc;
        pc::delay_ms(RETRY_MS);
        waited += RETRY_MS;
    }
}

bool file_lock_held(const char* lock_path, uint16_t handle) {
    bool same = false;
    return pc::dos_same_file(handle, lock_path, &same) == 0 && same;
}

void file_lock_drop(uint16_t handle) { pc::dos_close(handle); }
