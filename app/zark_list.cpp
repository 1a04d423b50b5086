#include "app/zark_list.h"

#include <cstring>

#include "app/file_lock.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/dos/dos.h"

ZarkList zark_list;

const char ZARK_DATA_FILE[] = "zark.dat";
const char ZARK_TEMP_FILE[] = "zark$new.$$$";
const char ZARK_BACKUP_FILE[] = "zark$old.$$$";
const char ZARK_LOCK_FILE[] = "zark$lck.$$$";

namespace {

constexpr uint32_t LOAD_RETRY_MS = 50;

// What this node last read from the file or wrote to it. A save that finds
// the file still so knows no other node saved in between.
ZarkList last_seen;
// The empty list of start-up is a list; only a load that failed is not.
bool list_loaded = true;
// The file's list as a save finds it; a merge is built in it.
ZarkList on_disk;

struct Field {
    uint16_t offset, width;
};

constexpr Field ENTRY_FIELDS[] = {
    {offsetof(ZarkEntry, first_name), 12},  {offsetof(ZarkEntry, last_name), 12},
    {offsetof(ZarkEntry, alias), 24},       {offsetof(ZarkEntry, data_phone), 16},
    {offsetof(ZarkEntry, home_phone), 16},  {offsetof(ZarkEntry, dl_number), 18},
    {offsetof(ZarkEntry, entered_by), 26},  {offsetof(ZarkEntry, bbs_id), 9},
    {offsetof(ZarkEntry, comments[0]), 71}, {offsetof(ZarkEntry, comments[1]), 71},
    {offsetof(ZarkEntry, comments[2]), 71}, {offsetof(ZarkEntry, comments[3]), 71},
    {offsetof(ZarkEntry, entry_date), 9},
};

int count_of(const ZarkList& list) {
    if (list.entry_count < 0) return 0;
    if (list.entry_count > ZARK_LIST_CAPACITY) return ZARK_LIST_CAPACITY;
    return list.entry_count;
}

void copy_list(ZarkList& to, const ZarkList& from) {
    int count = count_of(from);
    std::memmove(to.entries, from.entries, size_t(count) * ZARK_ENTRY_SIZE);
    to.entry_count = int16_t(count);
}

bool same_list(const ZarkList& a, const ZarkList& b) {
    int count = count_of(a);
    return count == count_of(b) &&
           std::memcmp(a.entries, b.entries, size_t(count) * ZARK_ENTRY_SIZE) == 0;
}

// The same entry to a reader: the bytes behind each field's NUL are
// remnants that no reader looks at.
bool same_entry(const ZarkEntry& a, const ZarkEntry& b) {
    const char* pa = reinterpret_cast<const char*>(&a);
    const char* pb = reinterpret_cast<const char*>(&b);
    for (const Field& f : ENTRY_FIELDS)
        if (std::strncmp(pa + f.offset, pb + f.offset, f.width) != 0) return false;
    return true;
}

// The entry's slot, the one at `likely` first when there are twins; -1.
int find_entry(const ZarkList& list, const ZarkEntry& e, int likely) {
    int count = count_of(list);
    if (likely >= 0 && likely < count && same_entry(list.entries[likely], e)) return likely;
    for (int i = 0; i < count; i++)
        if (same_entry(list.entries[i], e)) return i;
    return -1;
}

// One read for the whole table: a trailing partial record is not counted,
// and whatever lies behind the hundredth record has no slot to go to and is
// left in the file. A read that fails is an error, not the end: a list cut
// short there and saved would lose the rest.
int read_records(uint16_t handle, ZarkList& into) {
    uint16_t got = 0;
    int rc = pc::dos_read(handle, into.entries, uint16_t(sizeof into.entries), &got);
    if (rc != 0) return rc;
    into.entry_count = int16_t(got / ZARK_ENTRY_SIZE);
    return 0;
}

int read_list_file(const char* path, ZarkList& into) {
    into.entry_count = 0;
    uint16_t handle = 0;
    int rc = pc::dos_open(path, pc::DOS_READ | pc::DOS_DENY_WRITE, &handle);
    if (rc != 0) return rc;
    rc = read_records(handle, into);
    pc::dos_close(handle);
    if (rc != 0) into.entry_count = 0;
    return rc;
}

enum Source {
    FROM_DATA_FILE,
    FROM_BACKUP_FILE,
    FROM_NOTHING
};

// The list on disk, read with the lock held, so that no save is between
// its renames: the backup holds the list only while zark.dat is missing,
// and with neither there the list is empty.
int read_current(ZarkList& into, Source* source) {
    *source = FROM_DATA_FILE;
    int rc = read_list_file(ZARK_DATA_FILE, into);
    if (rc != pc::DOS_ERR_FILE_NOT_FOUND) return rc;
    *source = FROM_BACKUP_FILE;
    rc = read_list_file(ZARK_BACKUP_FILE, into);
    if (rc != pc::DOS_ERR_FILE_NOT_FOUND) return rc;
    *source = FROM_NOTHING;
    into.entry_count = 0;
    return 0;
}

// One try at reading the list. Another node's save holds the lock for a
// moment only; meanwhile zark.dat, when it opens, is always a whole list,
// but its absence means nothing, since a save may be between its renames.
int read_once(ZarkList& into) {
    uint16_t lock = 0;
    if (file_lock_try(ZARK_LOCK_FILE, &lock) == 0) {
        Source source;
        int rc = read_current(into, &source);
        file_lock_drop(lock);
        return rc;
    }
    return read_list_file(ZARK_DATA_FILE, into);
}

ZarkSaveResult show_failure() {
    door_puts(" ERROR: Can't Open File ZARK.DAT");
    door_delay(1500);
    return ZARK_SAVE_FAILED;
}

// This node's change on top of the list another node saved.
ZarkSaveResult apply_change(ZarkList& list, const ZarkChange& change) {
    int count = count_of(list);
    switch (change.kind) {
    case ZARK_CHANGE_ADD:
        if (count >= ZARK_LIST_CAPACITY) return ZARK_SAVE_FULL;
        list.entries[count] = change.entry;
        list.entry_count = int16_t(count + 1);
        return ZARK_SAVE_OK;
    case ZARK_CHANGE_EDIT: {
        bool in_list = change.index >= 0 && change.index < count_of(zark_list);
        const ZarkEntry& edited = in_list ? zark_list.entries[change.index] : change.entry;
        int at = find_entry(list, change.before, change.index);
        if (at < 0) {
            // Another node changed or deleted it: the edit is kept as an
            // entry of its own rather than lost, when there is room.
            if (count >= ZARK_LIST_CAPACITY) return ZARK_SAVE_FAILED;
            at = count;
            list.entry_count = int16_t(count + 1);
        }
        list.entries[at] = edited;
        return ZARK_SAVE_OK;
    }
    case ZARK_CHANGE_DELETE: {
        int at = find_entry(list, change.entry, -1);
        if (at >= 0) {
            std::memmove(&list.entries[at], &list.entries[at + 1],
                         size_t(count - at - 1) * ZARK_ENTRY_SIZE);
            list.entry_count = int16_t(count - 1);
        }
        return ZARK_SAVE_OK;
    }
    }
    return ZARK_SAVE_FAILED;
}

// "Create new" refuses any name that is taken, so the leftover of a save
// that was cut off goes first; an existing file or link is never opened.
bool write_temp_file(const ZarkList& list) {
    pc::dos_delete(ZARK_TEMP_FILE);
    uint16_t handle = 0;
    if (pc::dos_create_new(ZARK_TEMP_FILE, &handle) != 0) return false;
    bool ok = true;
    uint16_t size = uint16_t(count_of(list) * ZARK_ENTRY_SIZE);
    if (size > 0) {
        uint16_t written = 0;
        if (pc::dos_write(handle, list.entries, size, &written) != 0 || written != size) ok = false;
    }
    if (ok && pc::dos_commit(handle) != 0) ok = false;
    if (pc::dos_close(handle) != 0) ok = false;
    return ok;
}

// The whole list goes to the temporary file, which is checked and flushed,
// and only then takes zark.dat's place. DOS renames only onto a free name,
// so the old file steps aside first. At every moment one complete list is
// on disk under a name that loading looks for: zark.dat, or the backup
// while zark.dat is missing, however many saves in a row are cut off.
bool replace_data_file(Source source) {
    switch (source) {
    case FROM_DATA_FILE:
        // With zark.dat there, a backup is an older list left by a save
        // cut off after its second rename.
        pc::dos_delete(ZARK_BACKUP_FILE);
        if (pc::dos_rename(ZARK_DATA_FILE, ZARK_BACKUP_FILE) != 0) return false;
        if (pc::dos_rename(ZARK_TEMP_FILE, ZARK_DATA_FILE) != 0) {
            pc::dos_rename(ZARK_BACKUP_FILE, ZARK_DATA_FILE);
            return false;
        }
        pc::dos_delete(ZARK_BACKUP_FILE);
        return true;
    case FROM_BACKUP_FILE:
        // The list is in the backup until the new one has zark.dat's name.
        if (pc::dos_rename(ZARK_TEMP_FILE, ZARK_DATA_FILE) != 0) return false;
        pc::dos_delete(ZARK_BACKUP_FILE);
        return true;
    case FROM_NOTHING:
        return pc::dos_rename(ZARK_TEMP_FILE, ZARK_DATA_FILE) == 0;
    }
    return false;
}

ZarkSaveResult save_locked(const ZarkChange& change) {
    Source source;
    if (read_current(on_disk, &source) != 0) return ZARK_SAVE_FAILED;
    // Unchanged since this node saw it: the list in memory is the file plus
    // this node's work, its order included.
    const ZarkList* out = &zark_list;
    bool merged = !same_list(on_disk, last_seen);
    if (merged) {
        ZarkSaveResult applied = apply_change(on_disk, change);
        if (applied != ZARK_SAVE_OK) return applied;
        out = &on_disk;
    }
    if (!write_temp_file(*out) || !replace_data_file(source)) {
        pc::dos_delete(ZARK_TEMP_FILE);
        return ZARK_SAVE_FAILED;
    }
    if (merged) copy_list(zark_list, on_disk);
    copy_list(last_seen, zark_list);
    return ZARK_SAVE_OK;
}

}  // namespace

void zark_list_load() {
    zark_list.entry_count = 0;
    list_loaded = false;
    // Anything but a list that is really not there may pass: a save between
    // its renames, or another program holding the file for a moment.
    uint32_t waited = 0;
    int rc = read_once(on_disk);
    while (rc != 0 && waited < FILE_LOCK_WAIT_MS) {
        pc::delay_ms(LOAD_RETRY_MS);
        waited += LOAD_RETRY_MS;
        rc = read_once(on_disk);
    }
    if (rc != 0) return;
    copy_list(zark_list, on_disk);
    copy_list(last_seen, on_disk);
    list_loaded = true;
}

bool zark_list_is_loaded() { return list_loaded; }

// A list that could not be read is not saved over: the file may hold a
// whole list this node has never seen.
ZarkSaveResult zark_list_save(const ZarkChange& change) {
    if (!list_loaded) return show_failure();
    uint16_t lock = 0;
    if (file_lock_take(ZARK_LOCK_FILE, &lock) != 0) return show_failure();
    ZarkSaveResult result = save_locked(change);
    file_lock_drop(lock);
    return result == ZARK_SAVE_FAILED ? show_failure() : result;
}
