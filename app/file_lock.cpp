#include "app/file_lock.h"

#include "door/platform/cpu/clock.h"
#include "door/platform/dos/dos.h"

namespace {

constexpr uint32_t RETRY_MS = 50;
constexpr int DOS_FILE_NOT_FOUND = 2;
constexpr int DOS_SHARING_VIOLATION = 32;

int try_take(const char* lock_path, uint16_t* handle)
{
    int rc = pc::dos_open(lock_path, pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, handle);
    if (rc != DOS_FILE_NOT_FOUND)
        return rc;
    // Two nodes may create it at once; create only truncates an empty file,
    // and the deny-all open that follows decides who holds it.
    uint16_t created = 0;
    if (pc::dos_create(lock_path, &created) == 0)
        pc::dos_close(created);
    return pc::dos_open(lock_path, pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, handle);
}

}  // namespace

int file_lock_take(const char* lock_path, uint16_t* handle)
{
    uint32_t waited = 0;
    for (;;) {
        int rc = try_take(lock_path, handle);
        // Only another node holding the lock goes away by waiting; a missing
        // folder or a name that may not be written stays as it is.
        if (rc != DOS_SHARING_VIOLATION || waited >= FILE_LOCK_WAIT_MS)
            return rc;
        pc::delay_ms(RETRY_MS);
        waited += RETRY_MS;
    }
}

void file_lock_drop(uint16_t handle) { pc::dos_close(handle); }
