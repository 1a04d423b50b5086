// The shared list of problem callers and its data file zark.dat: records of
// 426 bytes back to back, no header, the same layout in memory and on disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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
    char entry_date[9];  // MM/DD/YY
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

// The file in the current directory, and the save's own files beside it:
// the new list while it is written, the old zark.dat while the new one takes
// its place, the lock that lets one node at a time save, and the old list
// kept whole while the new one is written into zark.dat in place (where a
// new file could not keep zark.dat's owner, group or links). They carry
// names no sysop gives a file, since a save deletes and reads them.
extern const char ZARK_DATA_FILE[];
extern const char ZARK_TEMP_FILE[];
extern const char ZARK_BACKUP_FILE[];
extern const char ZARK_LOCK_FILE[];
extern const char ZARK_KEPT_FILE[];

// Fills the list from zark.dat, as one consistent picture even while other
// nodes save: a missing file is an empty list only when no save is under
// way; a save cut off between its renames left the list in ZARK_BACKUP_FILE,
// and it is read from there; one cut off while writing zark.dat in place
// left it in ZARK_KEPT_FILE. Records beyond the hundredth are not loaded, and
// keep the file from every change (zark_list_is_damaged). When
// the file cannot be read within the lock's wait, the list stays empty and
// is marked as not loaded.
void zark_list_load();

// False after a load that could not read the file: every save is then
// refused, so that a list this node never saw is not overwritten.
bool zark_list_is_loaded();

// Why the last load or refresh that failed could not read zark.dat, in
// words for the sysop that name the host file ("ZARK.DAT (PATH) could not
// be read: ...").
const char* zark_list_read_failure();

// True while the file last read (by the load or a save) is no whole number
// of records, or holds more than the list's 100: the whole records (the
// first 100) are the list to show, and every save is refused (the door's
// shows its failure) until the sysop repairs the file, so its tail is
// never lost; a quit writes no bulletins from it.
bool zark_list_is_damaged();

// What is wrong with the damaged file and how to repair it, in words for
// the sysop, naming zark.dat by the host path of the file that is there;
// empty when it is whole.
std::string zark_list_damage();
// The same words for the host file `name` of `length` bytes; empty for a
// whole one.
std::string zark_list_damage_text(const std::string& name, uint64_t length);

// A word (a path, a value) as the shell takes it back: as it is when it
// holds nothing the shell would split or expand, else in single quotes. For
// the commands the messages give the sysop to type.
std::string zark_shell_word(const std::string& word);

// Each entry of the list in memory keeps what this node last read of it
// from the file or wrote of it there. A save matches this node's changes
// against those bytes, never against the list in memory, so an edit that
// was not saved (the caller said no, or the save failed) stays in memory and
// goes out with the next save of any kind, and another node's saves in
// between neither bring back an entry this node deleted nor leave the old
// bytes of an entry it edited beside the new ones.

// The change this node just made to the list in memory, which a save then
// carries to the file.
enum ZarkChangeKind : int16_t {
    ZARK_CHANGE_ADD,     // the new entry is already the list's last slot
    ZARK_CHANGE_EDIT,    // index: the slot changed in place
    ZARK_CHANGE_DELETE,  // index: the slot the entry had; it is already off the list
};

struct ZarkChange {
    ZarkChangeKind kind;
    int16_t index;
    ZarkEntry entry;   // ADD: the new entry; DELETE: the entry taken off (a check only)
    ZarkEntry before;  // no longer needed: this node's own record of the entry counts
};

enum ZarkSaveResult : int16_t {
    ZARK_SAVE_OK,      // saved; the list may now be the merged one, in the file's order
    ZARK_SAVE_FAILED,  // nothing saved, the list as it was; the failure was shown
    ZARK_SAVE_FULL,    // merged with the file, an add would pass 100 entries; nothing saved
};

// Saves the list under the lock. When zark.dat still holds what this node
// last loaded or saved, the list in memory is written as it stands (its
// order included); when another node saved since, this node's changes are
// applied to the file's list instead and that becomes the list in memory:
// an entry added is appended; an entry changed (now, or earlier without a
// save) is merged field by field into the file's copy of that entry, found
// as the one that holds what this node last saw of it or, where another
// program edited it too, by who entered it, when, a name and the most
// fields in common (a field both changed takes this save's value); it is
// appended when the file holds it no more (another node deleted it); an
// entry deleted takes away the entry that holds what this node last saw
// of it, and nothing when it is gone or changed already. Fields are
// compared up to their NULs. FAILED shows " ERROR: Can't Open File
// ZARK.DAT" for 1500 ms.
ZarkSaveResult zark_list_save(const ZarkChange& change);

// The same save with nothing shown, for programs other than the door.
// Entries appended since the last save all go in as adds, so an ADD may
// carry several; an edit or a delete is one change per save, as the
// functions below make them.
ZarkSaveResult zark_list_merge_save(const ZarkChange& change);

// A change and its save in one call, for programs other than the door (the
// maintenance screens change the list themselves): each changes the list
// in memory, saves it as zark_list_merge_save does, and on anything but OK
// leaves the list as it was, except that an edit stays in memory (as the
// edit screen keeps it) for the next save. Nothing is shown.
ZarkSaveResult zark_list_add(const ZarkEntry& entry);
ZarkSaveResult zark_list_delete(int index);
ZarkSaveResult zark_list_save_edit(int index);  // the entry at index was changed in place

// Exchanges two entries of the list in memory, each with this node's
// record of it: the one way a sort moves entries.
void zark_list_swap(int a, int b);

// ---- Other nodes' changes, and what a save changed -----------------------

// The thirteen fields of an entry, in record order, with the words the log
// names them by.
struct ZarkField {
    const char* name;
    uint16_t offset, width;
};
constexpr int ZARK_FIELD_COUNT = 13;
extern const ZarkField ZARK_FIELDS[ZARK_FIELD_COUNT];

// A field's text as a reader takes it: up to its NUL or its width.
const char* zark_field_text(const ZarkEntry& e, const ZarkField& f, char (&out)[72]);

// One entry a save changed in zark.dat. Numbers are the entry's place in
// the list as the save left it (a deleted entry: its place just before;
// 0: another program had deleted it already). An edit of an entry that
// another program edited too is merged field by field against what this
// node last saw of it: `both_changed` has bit i set for ZARK_FIELDS[i]
// where both sides changed the field and this save's value was kept.
struct ZarkSavedChange {
    ZarkChangeKind kind;
    int16_t number;
    uint16_t both_changed;
    ZarkEntry before;  // EDIT, DELETE: the entry as the file held it
    ZarkEntry after;   // ADD, EDIT: the entry as the file holds it now
    ZarkEntry seen;    // EDIT: what this node last saw of it
};

struct ZarkSaveReport {
    int count;
    ZarkSavedChange changes[2 * ZARK_LIST_CAPACITY];
};

// What the last save that returned OK wrote: every entry it added, edited
// or deleted, an earlier edit that was not saved then included.
const ZarkSaveReport& zark_list_last_save();

// Why the last save that returned FAILED failed, in words for the sysop.
const char* zark_list_save_failure();

enum ZarkRefreshResult : int16_t {
    ZARK_REFRESH_SAME,    // zark.dat holds what this node last read or wrote
    ZARK_REFRESH_TAKEN,   // other programs' changes are in the list now
    ZARK_REFRESH_FAILED,  // zark.dat could not be read; the list is as it was
};

// Takes in what other nodes (and zarklist) saved since this node last read
// or wrote zark.dat, read under the list's lock, without writing: the
// entries another program changed are replaced where they stand, the ones
// it deleted go, its new ones go behind, and this node's own unsaved edits
// are merged into them field by field as a save would. The list keeps this
// node's order (a sort stays). A list that could not be loaded is loaded.
// Costs one read of the file and a compare when nothing changed.
ZarkRefreshResult zark_list_refresh();

// The same for a caller that holds ZARK_LOCK_FILE already.
ZarkRefreshResult zark_list_refresh_locked();
