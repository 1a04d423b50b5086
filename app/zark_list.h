// The shared list of problem callers and its data file zark.dat: records of
// 426 bytes back to back, no header, the same layout in memory and on disk.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZarkEntry {
    char first_name[12];
    char last_name[12];
    char alias[24];
    char data_phone[16];
    char home_phone[16];
    char dl_number[18];
    char entered_by[26];
    char bbs_id[9];
    char comments[4][71];
    char entry_date[9];     // MM/DD/YY
};

constexpr size_t ZARK_ENTRY_SIZE = 426;
constexpr int ZARK_LIST_CAPACITY = 100;

static_assert(sizeof(ZarkEntry) == ZARK_ENTRY_SIZE);
static_assert(offsetof(ZarkEntry, first_name) == 0);
static_assert(offsetof(ZarkEntry, last_name) == 12);
static_assert(offsetof(ZarkEntry, alias) == 24);
static_assert(offsetof(ZarkEntry, data_phone) == 48);
static_assert(offsetof(ZarkEntry, home_phone) == 64);
static_assert(offsetof(ZarkEntry, dl_number) == 80);
static_assert(offsetof(ZarkEntry, entered_by) == 98);
static_assert(offsetof(ZarkEntry, bbs_id) == 124);
static_assert(offsetof(ZarkEntry, comments) == 133);
static_assert(offsetof(ZarkEntry, comments[1]) == 204);
static_assert(offsetof(ZarkEntry, comments[2]) == 275);
static_assert(offsetof(ZarkEntry, comments[3]) == 346);
static_assert(offsetof(ZarkEntry, entry_date) == 417);

struct ZarkList {
    ZarkEntry entries[ZARK_LIST_CAPACITY];
    int16_t entry_count;
};

extern ZarkList zark_list;

// The file in the current directory; the file a save is written to before
// it replaces zark.dat; and the previous zark.dat while it is replaced.
extern const char ZARK_DATA_FILE[];
extern const char ZARK_TEMP_FILE[];
extern const char ZARK_BACKUP_FILE[];

// Fills the list from zark.dat; a missing file is an empty list, unless a
// save was cut off between its renames and left the list in ZARK_BACKUP_FILE.
// Records beyond the hundredth and a trailing partial record are ignored.
void zark_list_load();

// Replaces zark.dat with the whole list. True when it worked; on failure
// zark.dat is left as it was and the message is shown.
bool zark_list_save();

// This node's one change, which a save applies to the list as it is on disk
// at that moment, so that another node's save in between is not lost.
enum ZarkChangeKind : int16_t {
    ZARK_CHANGE_ADD,      // entry: the new entry, already the list's last slot
    ZARK_CHANGE_EDIT,     // index: its slot; before: its bytes when opened for editing
    ZARK_CHANGE_DELETE,   // entry: the entry already taken off the list
};

struct ZarkChange {
    ZarkChangeKind kind;
    int16_t index;
    ZarkEntry entry;
    ZarkEntry before;
};

enum ZarkSaveResult : int16_t {
    ZARK_SAVE_OK,       // saved; the list may now be the merged one, in the file's order
    ZARK_SAVE_FAILED,   // nothing saved, the list as it was; the failure was shown
    ZARK_SAVE_FULL,     // merged with the file, an add would pass 100 entries; nothing saved
};

ZarkSaveResult zark_list_save(const ZarkChange& change);
