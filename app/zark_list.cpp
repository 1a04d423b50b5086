#include "zark_list.h"

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/platform/dos/dos.h"

ZarkList zark_list;

const char ZARK_DATA_FILE[] = "zark.dat";
const char ZARK_TEMP_FILE[] = "zark.tmp";

void zark_list_load()
{
    zark_list.entry_count = 0;
    uint16_t handle = 0;
    if (pc::dos_open(ZARK_DATA_FILE, pc::DOS_READ | pc::DOS_DENY_WRITE, &handle) != 0)
        return;
    // Reading stops at the first short record; whatever lies behind the
    // hundredth record has no slot to go to and is left in the file.
    while (zark_list.entry_count < ZARK_LIST_CAPACITY) {
        uint16_t got = 0;
        ZarkEntry* slot = &zark_list.entries[zark_list.entry_count];
        if (pc::dos_read(handle, slot, ZARK_ENTRY_SIZE, &got) != 0 || got != ZARK_ENTRY_SIZE)
            break;
        zark_list.entry_count++;
    }
    pc::dos_close(handle);
}

// The list is shared by every caller of the board, so it is written beside
// zark.dat first and only a complete, flushed copy replaces the old file: a
// full disk or a crash mid-way must not cost the whole list.
static bool write_temp_file()
{
    uint16_t handle = 0;
    if (pc::dos_create(ZARK_TEMP_FILE, &handle) != 0)
        return false;
    bool ok = true;
    int count = zark_list.entry_count;
    if (count < 0) count = 0;
    if (count > ZARK_LIST_CAPACITY) count = ZARK_LIST_CAPACITY;
    uint16_t size = static_cast<uint16_t>(count * ZARK_ENTRY_SIZE);
    if (size > 0) {
        uint16_t written = 0;
        if (pc::dos_write(handle, zark_list.entries, size, &written) != 0 || written != size)
            ok = false;
    }
    if (ok && pc::dos_commit(handle) != 0)
        ok = false;
    if (pc::dos_close(handle) != 0)
        ok = false;
    return ok;
}

bool zark_list_save()
{
    if (write_temp_file() && pc::dos_rename(ZARK_TEMP_FILE, ZARK_DATA_FILE) == 0)
        return true;
    pc::dos_delete(ZARK_TEMP_FILE);
    door_puts(" ERROR: Can't Open File ZARK.DAT");
    door_delay(1500);
    return false;
}
