#include "app/file_lock.h"

#include "door/platform/cpu/clock.h"
#include "door/platform/dos/dos.h"

namespace {

constexpr uint32_t RETRY_MS = 50;

int open_deny_all(const char* lock_path, uint16_t* handle) {
    return pc::dos_open(lock_path, pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, handle);
}

}  // namespace

int file_lock_try(const char* lock_path, uint16_t* handle) {
    int rc = open_deny_all(lock_path, handle);
    if (rc != pc::DOS_ERR_FILE_NOT_FOUND) return rc;
    // "Create new" never opens what is already there, so a file another node
    // made a moment ago is not truncated and a link at the name is not
    // followed; whoever made it, the deny-all open decides who holds it.
    uint16_t created = 0;
    if (pc::dos_create_new(lock_path, &created) == 0) pc::dos_close(created);
    return open_deny_all(lock_path, handle);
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

void file_lock_drop(uint16_t handle) { pc::dos_close(handle); }
