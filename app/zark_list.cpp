#include "app/zark_list.h"

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/platform/dos/dos.h"

ZarkList zark_list;

const char ZARK_DATA_FILE[] = "zark.dat";
const char ZARK_TEMP_FILE[] = "zark.tmp";
const char ZARK_BACKUP_FILE[] = "zark.bak";

constexpr int DOS_FILE_NOT_FOUND = 2;

static void read_records(uint16_t handle)
{
    // Reading stops at the first short record; whatever lies behind the
    // hundredth record has no slot to go to and is left in the file.
    while (zark_list.entry_count < ZARK_LIST_CAPACITY) {
        uint16_t got = 0;
        ZarkEntry* slot = &zark_list.entries[zark_list.entry_count];
        if (pc::dos_read(handle, slot, ZARK_ENTRY_SIZE, &got) != 0 || got != ZARK_ENTRY_SIZE)
            break;
        zark_list.entry_count++;
    }
}

void zark_list_load()
{
    zark_list.entry_count = 0;
    uint16_t handle = 0;
    int rc = pc::dos_open(ZARK_DATA_FILE, pc::DOS_READ | pc::DOS_DENY_WRITE, &handle);
    // Only a save stopped between moving zark.dat aside and putting the new
    // copy in its place leaves no zark.dat but the backup: the list is there.
    if (rc == DOS_FILE_NOT_FOUND)
        rc = pc::dos_open(ZARK_BACKUP_FILE, pc::DOS_READ | pc::DOS_DENY_WRITE, &handle);
    if (rc != 0)
        return;
    read_records(handle);
    pc::dos_close(handle);
}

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

// The list is shared by every caller of the board, so a save never writes
// into zark.dat itself: the whole list goes to a temporary file, which is
// checked and flushed, and only then takes zark.dat's place. DOS renames
// only onto a free name, so the old file steps aside first; at every moment
// one complete list is on disk under a name that loading looks for.
static bool replace_data_file()
{
    pc::dos_delete(ZARK_BACKUP_FILE);
    int rc = pc::dos_rename(ZARK_DATA_FILE, ZARK_BACKUP_FILE);
    if (rc != 0 && rc != DOS_FILE_NOT_FOUND)
        return false;
    bool had_old = rc == 0;
    if (pc::dos_rename(ZARK_TEMP_FILE, ZARK_DATA_FILE) != 0) {
        if (had_old)
            pc::dos_rename(ZARK_BACKUP_FILE, ZARK_DATA_FILE);
        return false;
    }
    if (had_old)
        pc::dos_delete(ZARK_BACKUP_FILE);
    return true;
}

bool zark_list_save()
{
    if (write_temp_file() && replace_data_file())
        return true;
    pc::dos_delete(ZARK_TEMP_FILE);
    door_puts(" ERROR: Can't Open File ZARK.DAT");
    door_delay(1500);
    return false;
}

// Until the shared-list work lands the change is not needed: the whole list
// in memory is written.
ZarkSaveResult zark_list_save(const ZarkChange&)
{
    return zark_list_save() ? ZARK_SAVE_OK : ZARK_SAVE_FAILED;
}
