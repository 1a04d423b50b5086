#include "app/bulletins.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config.h"
#include "app/file_lock.h"
#include "app/list_views.h"
#include "app/sorting.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/platform/dos/dos.h"
#include "door/platform/machine.h"

// Names no sysop gives a bulletin of his own.
const char BULLETIN_TEMP_SUFFIX[] = "$ZNEW";
const char BULLETIN_ASIDE_SUFFIX[] = "$ZOLD";
const char BULLETIN_LOCK_SUFFIX[] = "$ZLCK";

namespace {

// Room for the longest bulletin path and a suffix.
constexpr size_t NAME_SIZE = sizeof(ZarkSettings::bulletin_ansi_path) + 8;

// A bulletin being written in DOS text mode; the first failed write ends
// the writing and fails the bulletin.
struct BulletinFile {
    uint16_t handle;
    bool ok;
};

void put(BulletinFile& f, const char* text) {
    if (f.ok && pc::dos_write_text(f.handle, text) != 0) f.ok = false;
}

__attribute__((format(printf, 2, 3))) void putf(BulletinFile& f, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A row never comes near the buffer; a cut one would be a wrong bulletin.
    if (length < 0 || static_cast<size_t>(length) >= sizeof line) f.ok = false;
    put(f, line);
}

void put_rule(BulletinFile& f, int length) {
    char rule[80 + 1];
    std::memset(rule, 0xC4, length);
    rule[length] = '\0';
    put(f, rule);
}

// The fields of one row, each ending at its NUL or at its width.
struct Row {
    char name[ENTRY_NAME_SIZE];
    const ZarkEntry* e;
};

Row row_of(int index) {
    Row row;
    row.e = &zark_list.entries[index];
    entry_name(*row.e, row.name);
    return row;
}

int entry_total() {
    int count = zark_list.entry_count;
    if (count < 0) return 0;
    return count > ZARK_LIST_CAPACITY ? ZARK_LIST_CAPACITY : count;
}

void plain_bulletin(BulletinFile& f) {
    put(f, "\n                     T h e   Z a r k   L i s t   D o o r\n");
    // The rule line ends with the blank that begins the heading line.
    put(f, "                     -----------------------------------\n\n\n ");
    put(f, "NO.  NAME                     DATE       DATA PHONE    HOME PHONE    BBS ID\n");
    put(f, "-------------------------------------------------------------------------------\n");
    for (int i = 0; i < entry_total(); i++) {
        Row r = row_of(i);
        putf(f, "%3d   %-24s %-9.*s  %-12.*s  %-12.*s  %-8.*s\n", i + 1, r.name,
             field_length(r.e->entry_date), r.e->entry_date, field_length(r.e->data_phone),
             r.e->data_phone, field_length(r.e->home_phone), r.e->home_phone,
             field_length(r.e->bbs_id), r.e->bbs_id);
    }
}

void ansi_bulletin(BulletinFile& f) {
    putf(f,
         "\x1b[2J\n\x1b[%dC \x1b[1;31;40mT \x1b[1;32;40mh \x1b[1;33;40me    \x1b[1;34;40mZ "
         "\x1b[1;35;40ma \x1b[1;36;40mr \x1b[1;37;40mk    \x1b[1;31;40mL \x1b[1;32;40mi "
         "\x1b[1;33;40ms \x1b[1;34;40mt   \x1b[1;35;40mD \x1b[1;36;40mo \x1b[1;37;40mo "
         "\x1b[1;31;40mr\n",
         18);
    putf(f, "\x1b[%dC\x1b[1;37;40m ", 18);
    put_rule(f, 37);
    put(f, "\n\n");
    put(f,
        "\x1b[0;36;40mNo.   \x1b[0;35;40mName                      \x1b[0;32;40mDate      "
        "\x1b[0;31;40mData Phone    \x1b[0;36;40mHome Phone    \x1b[0;35;40mBBS Name\n");
    // One run of line characters over each column.
    const int runs[] = {3, 23, 8, 12, 12, 8};
    const char* gaps[] = {"   ", "   ", "  ", "  ", "  ", "\n"};
    put(f, "\x1b[1;37;40m");
    for (int i = 0; i < 6; i++) {
        put_rule(f, runs[i]);
        put(f, gaps[i]);
    }
    for (int i = 0; i < entry_total(); i++) {
        Row r = row_of(i);
        putf(f,
             "\x1b[1;34;40m%3d   \x1b[1;35;40m%-24s  \x1b[1;32;40m%-9.*s \x1b[1;31;40m%-12.*s  "
             "\x1b[1;34;40m%-12.*s  \x1b[1;35;40m%-8.*s\n",
             i + 1, r.name, field_length(r.e->entry_date), r.e->entry_date,
             field_length(r.e->data_phone), r.e->data_phone, field_length(r.e->home_phone),
             r.e->home_phone, field_length(r.e->bbs_id), r.e->bbs_id);
    }
}

void plain_failure_screen() {
    door_clear_screen();
    door_set_color(12);
    door_puts("\n\n\n\n\n\n\r                         Can't open bulletin ");
    door_puts("\n\n\r                       Notify Sysop of failure");
    door_delay(3000);
}

void ansi_failure_screen() {
    door_clear_screen();
    door_set_color(12);
    door_puts("\n\r\n\r\n\r\n\r                   Can't open GRAPHIC bulletin ");
    door_puts("\n\r                       Notify Sysop of failure");
    door_delay(4000);
}

struct BulletinNames {
    char temp[NAME_SIZE];
    char aside[NAME_SIZE];
    char lock[NAME_SIZE];
};

bool names_for(const char* path, BulletinNames* names) {
    int a = std::snprintf(names->temp, NAME_SIZE, "%s%s", path, BULLETIN_TEMP_SUFFIX);
    int b = std::snprintf(names->aside, NAME_SIZE, "%s%s", path, BULLETIN_ASIDE_SUFFIX);
    int c = std::snprintf(names->lock, NAME_SIZE, "%s%s", path, BULLETIN_LOCK_SUFFIX);
    return a > 0 && b > 0 && c > 0 && static_cast<size_t>(a) < NAME_SIZE &&
           static_cast<size_t>(b) < NAME_SIZE && static_cast<size_t>(c) < NAME_SIZE;
}

// The place of the bulletin must take a file: a folder of that name, a
// file that may not be written, or one another program holds against
// writers is refused here, just as writing it in place would have been
// (that write would have been a compatibility-mode create).
bool target_writable(const char* path) {
    uint16_t handle = 0;
    int rc = pc::dos_open(path, pc::DOS_WRITE | pc::DOS_SHARE_COMPAT, &handle);
    if (rc == pc::DOS_ERR_FILE_NOT_FOUND) return true;
    if (rc != 0) return false;
    pc::dos_close(handle);
    return true;
}

// Flushed and closed: whether every write, the flush and the close went
// through.
bool finish(BulletinFile& f) {
    if (f.ok && pc::dos_commit(f.handle) != 0) f.ok = false;
    if (pc::dos_close(f.handle) != 0) f.ok = false;
    return f.ok;
}

// A folder that takes no new file, with a bulletin in it that may be
// written: the bulletin is written over where it stands, and cut at the
// end of the new text (a write of no bytes), as DOS would.
bool write_in_place(const char* path, void (*content)(BulletinFile&)) {
    BulletinFile f{0, true};
    if (pc::dos_open(path, pc::DOS_WRITE | pc::DOS_SHARE_COMPAT, &f.handle) != 0) return false;
    content(f);
    uint16_t none = 0;
    if (f.ok && pc::dos_write(f.handle, "", 0, &none) != 0) f.ok = false;
    return finish(f);
}

enum TempResult {
    TEMP_WRITTEN,
    TEMP_FAILED,    // made, but not written whole
    TEMP_NOT_MADE,  // nothing of the save's own to remove
    TEMP_NO_ROOM,   // the folder takes no new file
};

// "Create new" never opens what is at the name, so a link planted there is
// not followed; a leftover of a save that was cut off goes first. *keeps:
// whether the new file in the old one's place would keep its owner, group
// and links.
TempResult write_temp(const char* path, const char* temp, void (*content)(BulletinFile&),
                      bool* keeps) {
    pc::dos_delete(temp);
    BulletinFile f{0, true};
    int rc = pc::dos_create_replacement(temp, path, &f.handle, keeps);
    if (rc == pc::DOS_ERR_ACCESS_DENIED) return TEMP_NO_ROOM;
    if (rc != 0) return TEMP_NOT_MADE;
    content(f);
    return finish(f) ? TEMP_WRITTEN : TEMP_FAILED;
}

// The new bulletin takes the old one's place in one step, under the old
// one's own spelling, through a link at the name to the file it points to,
// with the old file's permissions and owner. A save by an earlier version,
// cut off between its renames, left the previous bulletin aside and none
// in its place: it goes back first (the rename is refused when the place
// is taken), and an aside copy behind a bulletin in place goes.
bool move_into_place(const char* path, const BulletinNames& names) {
    pc::dos_rename(names.aside, path);
    pc::dos_delete(names.aside);
    return pc::dos_replace(names.temp, path) == 0;
}

// The lock of one bulletin, its own beside it; where its folder takes no
// new file, the list's lock in the door's folder stands in, and then holds
// for both bulletins and for the read of the list.
struct BulletinLock {
    const char* path;
    BulletinNames names;
    uint16_t handle;
    bool taken;
    bool list_lock;  // the handle is the list's lock
};

void take_lock(BulletinLock& b, bool* list_lock_held, uint16_t* list_lock) {
    b.taken = b.list_lock = false;
    if (b.path[0] == '\0' || !names_for(b.path, &b.names)) return;
    int rc = file_lock_take(b.names.lock, &b.handle);
    if (rc == 0) {
        b.taken = true;
        return;
    }
    if (rc != pc::DOS_ERR_ACCESS_DENIED) return;
    if (!*list_lock_held && file_lock_take(ZARK_LOCK_FILE, list_lock) == 0) *list_lock_held = true;
    b.taken = b.list_lock = *list_lock_held;
}

void drop_lock(const BulletinLock& b) {
    if (b.taken && !b.list_lock) file_lock_drop(b.handle);
}

// Replaces the bulletin with new content, or leaves it as it was; its lock
// is held.
bool save_bulletin(const BulletinLock& b, void (*content)(BulletinFile&)) {
    if (!b.taken || !target_writable(b.path)) return false;
    bool keeps = true;
    switch (write_temp(b.path, b.names.temp, content, &keeps)) {
    case TEMP_WRITTEN:
        // A bulletin the door's user could not give its group back to (the
        // group another program reads it through), or one of several
        // names, is written over where it stands, as the list is: the new
        // text written whole first shows there is room for it.
        if (!keeps) {
            pc::dos_delete(b.names.temp);
            return write_in_place(b.path, content);
        }
        if (move_into_place(b.path, b.names)) return true;
        pc::dos_delete(b.names.temp);
        return false;
    case TEMP_FAILED:
        pc::dos_delete(b.names.temp);
        return false;
    case TEMP_NO_ROOM:
        return write_in_place(b.path, content);
    case TEMP_NOT_MADE:
        return false;
    }
    return false;
}

// The list can be published: read just now, and whole (a damaged zark.dat's
// tail may hold an entry the bulletins would leave out).
bool list_fit_to_publish(ZarkRefreshResult read) {
    return read != ZARK_REFRESH_FAILED && zark_list_is_loaded() && !zark_list_is_damaged();
}

}  // namespace

BulletinsResult write_bulletins() {
    BulletinsResult result{};
    // Both bulletins' locks first, the list's read under them, so that of
    // two nodes publishing at once the later writes the newer list.
    bool list_lock_held = false;
    uint16_t list_lock = 0;
    BulletinLock plain{zark_settings.bulletin_path, {}, 0, false, false};
    BulletinLock ansi{zark_settings.bulletin_ansi_path, {}, 0, false, false};
    take_lock(plain, &list_lock_held, &list_lock);
    take_lock(ansi, &list_lock_held, &list_lock);
    ZarkRefreshResult read = list_lock_held ? zark_list_refresh_locked() : zark_list_refresh();
    result.list_read = list_fit_to_publish(read);
    if (result.list_read) {
        sort_list(SORT_ENTRY_DATE, SORT_ASCENDING);
        result.entries = entry_total();
        result.plain_written = save_bulletin(plain, plain_bulletin);
        result.ansi_written = save_bulletin(ansi, ansi_bulletin);
    }
    drop_lock(plain);
    drop_lock(ansi);
    if (list_lock_held) file_lock_drop(list_lock);
    // A list that could not be read is not the list: the bulletins of the
    // list as it was are worth more than empty or stale ones.
    if (!result.list_read && zark_list_is_damaged()) {
        std::string why = zark_list_damage() + "; the bulletins " + zark_settings.bulletin_path +
                          " and " + zark_settings.bulletin_ansi_path + " were left as they were";
        pc::sysop_message("zarkdoor: " + why + "\n");
    } else if (!result.list_read) {
        pc::sysop_message(std::string("zarkdoor: ") + zark_list_read_failure() +
                          "; the bulletins " + zark_settings.bulletin_path + " and " +
                          zark_settings.bulletin_ansi_path + " were left as they were\n");
    }
    if (!result.plain_written) plain_failure_screen();
    if (!result.ansi_written) ansi_failure_screen();
    return result;
}
