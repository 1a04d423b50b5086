#include "app/zark_list.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "app/file_lock.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/dos/dos.h"

ZarkList zark_list;

const ZarkField ZARK_FIELDS[ZARK_FIELD_COUNT] = {
    {"first", offsetof(ZarkEntry, first_name), 12},
    {"last", offsetof(ZarkEntry, last_name), 12},
    {"alias", offsetof(ZarkEntry, alias), 24},
    {"data phone", offsetof(ZarkEntry, data_phone), 16},
    {"home phone", offsetof(ZarkEntry, home_phone), 16},
    {"D/L number", offsetof(ZarkEntry, dl_number), 18},
    {"entered by", offsetof(ZarkEntry, entered_by), 26},
    {"BBS ID", offsetof(ZarkEntry, bbs_id), 9},
    {"comment 1", offsetof(ZarkEntry, comments[0]), 71},
    {"comment 2", offsetof(ZarkEntry, comments[1]), 71},
    {"comment 3", offsetof(ZarkEntry, comments[2]), 71},
    {"comment 4", offsetof(ZarkEntry, comments[3]), 71},
    {"date", offsetof(ZarkEntry, entry_date), 9},
};

const char* zark_field_text(const ZarkEntry& e, const ZarkField& f, char (&out)[72]) {
    const char* text = reinterpret_cast<const char*>(&e) + f.offset;
    size_t n = strnlen(text, f.width);
    std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
}

const char ZARK_DATA_FILE[] = "zark.dat";
const char ZARK_TEMP_FILE[] = "zark$new.$$$";
const char ZARK_BACKUP_FILE[] = "zark$old.$$$";
const char ZARK_LOCK_FILE[] = "zark$lck.$$$";
const char ZARK_KEPT_FILE[] = "zark$inp.$$$";

namespace {

constexpr uint32_t LOAD_RETRY_MS = 50;
// Saves that found the lock or zark.dat taken from under them start over.
constexpr int SAVE_ATTEMPTS = 3;

// The file as this node last read it or wrote it. A save that finds the
// file still so knows no other node saved in between.
ZarkList last_seen;
// For slots 0 to seen_count - 1 of the list in memory: the bytes this node
// last read or wrote for that entry. A slot beyond is an entry added since.
ZarkEntry seen[ZARK_LIST_CAPACITY];
int seen_count = 0;
// The empty list of start-up is a list; only a load that failed is not.
bool list_loaded = true;
// The file's list as a save finds it; a merge is built in it.
ZarkList on_disk;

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
    for (const ZarkField& f : ZARK_FIELDS)
        if (std::strncmp(pa + f.offset, pb + f.offset, f.width) != 0) return false;
    return true;
}

// Memory and file agree: every entry's record is the entry itself.
void remember(const ZarkList& list) {
    copy_list(last_seen, list);
    seen_count = count_of(list);
    std::memmove(seen, list.entries, size_t(seen_count) * ZARK_ENTRY_SIZE);
}

// ---- What this node changed ----------------------------------------------

// This node's record of each entry in memory, lined up with the change just
// made: an add put a slot behind them; a delete took one out, and its
// record goes behind the others, where no entry in memory lines up with it.
struct Records {
    ZarkEntry entry[ZARK_LIST_CAPACITY];
    int count;
};

void records_for(const ZarkChange& change, Records& r) {
    r.count = seen_count;
    std::memmove(r.entry, seen, size_t(seen_count) * ZARK_ENTRY_SIZE);
    int at = change.index;
    // Without a valid slot the match below still finds the record left over.
    if (change.kind != ZARK_CHANGE_DELETE || count_of(zark_list) != seen_count - 1 || at < 0 ||
        at >= seen_count)
        return;
    ZarkEntry deleted = r.entry[at];
    std::memmove(&r.entry[at], &r.entry[at + 1], size_t(seen_count - at - 1) * ZARK_ENTRY_SIZE);
    r.entry[seen_count - 1] = deleted;
}

// For each entry in memory, the record it came from (-1: added since). The
// records left over are entries this node deleted. An entry still equal to
// a record is that record wherever a sort put it; an entry equal to none
// was edited in its slot.
struct Origins {
    int of[ZARK_LIST_CAPACITY];
    bool used[ZARK_LIST_CAPACITY];
};

void find_origins(const Records& r, Origins& o) {
    int count = count_of(zark_list);
    for (int i = 0; i < ZARK_LIST_CAPACITY; i++) o.of[i] = -1, o.used[i] = false;
    const ZarkEntry* e = zark_list.entries;
    for (int i = 0; i < count && i < r.count; i++)
        if (same_entry(e[i], r.entry[i])) o.of[i] = i, o.used[i] = true;
    for (int i = 0; i < count; i++) {
        for (int j = 0; o.of[i] < 0 && j < r.count; j++)
            if (!o.used[j] && same_entry(e[i], r.entry[j])) o.of[i] = j, o.used[j] = true;
    }
    for (int i = 0; i < count && i < r.count; i++)
        if (o.of[i] < 0 && !o.used[i]) o.of[i] = i, o.used[i] = true;
}

// ---- The merge -----------------------------------------------------------

ZarkSaveReport report;
// Whole, however long: it may end in the command that repairs the file.
std::string failure;
std::string read_failure;

std::string data_file_host_path();

// Why a read of the list failed, from its DOS error.
void set_read_failure(int dos_error) {
    read_failure = "ZARK.DAT (" + data_file_host_path() + ") could not be read: ";
    if (dos_error == pc::DOS_ERR_ACCESS_DENIED)
        read_failure += "access denied (may this user read it? is it a file?)";
    else if (dos_error == pc::DOS_ERR_SHARING_VIOLATION)
        read_failure +=
            "another program held it for over " + std::to_string(FILE_LOCK_WAIT_MS / 1000) + " s";
    else if (dos_error == pc::DOS_ERR_FILE_NOT_FOUND)
        read_failure += "it was missing and the list's lock could not be taken within " +
                        std::to_string(FILE_LOCK_WAIT_MS / 1000) +
                        " s (a save under way, or a folder that takes no lock file)";
    else
        read_failure += "DOS error " + std::to_string(dos_error);
}

const char* field_of(const ZarkEntry& e, const ZarkField& f) {
    return reinterpret_cast<const char*>(&e) + f.offset;
}

bool same_field(const ZarkEntry& a, const ZarkEntry& b, int i) {
    const ZarkField& f = ZARK_FIELDS[i];
    return std::strncmp(field_of(a, f), field_of(b, f), f.width) == 0;
}

constexpr int FIELD_FIRST = 0, FIELD_LAST = 1, FIELD_ENTERED_BY = 6, FIELD_DATE = 12;

int equal_fields(const ZarkEntry& a, const ZarkEntry& b) {
    int n = 0;
    for (int i = 0; i < ZARK_FIELD_COUNT; i++) n += same_field(a, b, i) ? 1 : 0;
    return n;
}

// Whether `now` can be the entry this node saw as `seen`, changed by another
// program. Who entered it and when are set by the add and never edited; an
// edit that changes both names as well makes another person of it, and is
// not taken for the same entry. So one caller's entries of one day are told
// apart by their names and, among those, by how many fields still agree.
bool may_be_same_entry(const ZarkEntry& seen, const ZarkEntry& now) {
    return same_field(seen, now, FIELD_ENTERED_BY) && same_field(seen, now, FIELD_DATE) &&
           (same_field(seen, now, FIELD_FIRST) || same_field(seen, now, FIELD_LAST));
}

// The first slot of the file's list, not taken yet, that holds the entry.
int take_slot(const ZarkList& list, const ZarkEntry& e, bool* taken) {
    int count = count_of(list);
    for (int i = 0; i < count; i++)
        if (!taken[i] && same_entry(list.entries[i], e)) {
            taken[i] = true;
            return i;
        }
    return -1;
}

// For each of this node's records, the slot of the file's list that holds
// that entry now, or -1: gone from the file. A record still found byte for
// byte is its entry. An entry this node still holds and another program
// edited is found among the slots left by may_be_same_entry, the pair that
// agrees in most fields first, so that an entry's own edited copy wins over
// another entry of the same caller and day. An entry this node deleted is
// matched byte for byte only: another program's edit of it stays.
struct Matches {
    int slot[ZARK_LIST_CAPACITY];
    bool taken[ZARK_LIST_CAPACITY];
};

void match_records(const ZarkList& list, const Records& r, const Origins& o, bool deletes,
                   Matches& m) {
    int count = count_of(list);
    for (int i = 0; i < ZARK_LIST_CAPACITY; i++) m.slot[i] = -1, m.taken[i] = false;
    if (deletes)
        for (int j = 0; j < r.count; j++)
            if (!o.used[j]) m.slot[j] = take_slot(list, r.entry[j], m.taken);
    for (int j = 0; j < r.count; j++)
        if (o.used[j]) m.slot[j] = take_slot(list, r.entry[j], m.taken);
    static int8_t score[ZARK_LIST_CAPACITY][ZARK_LIST_CAPACITY];
    for (int j = 0; j < r.count; j++)
        for (int s = 0; s < count; s++) {
            bool open = o.used[j] && m.slot[j] < 0 && !m.taken[s] &&
                        may_be_same_entry(r.entry[j], list.entries[s]);
            score[j][s] = int8_t(open ? equal_fields(r.entry[j], list.entries[s]) : -1);
        }
    for (;;) {
        int best = -1, bj = -1, bs = -1;
        for (int j = 0; j < r.count; j++)
            for (int s = 0; s < count; s++)
                if (score[j][s] > best) best = score[j][s], bj = j, bs = s;
        if (best < 0) break;
        m.slot[bj] = bs;
        m.taken[bs] = true;
        for (int s = 0; s < count; s++) score[bj][s] = -1;
        for (int j = 0; j < r.count; j++) score[j][bs] = -1;
    }
}

// This node's edit of an entry (`mine`, from `seen`) on top of the file's
// `theirs`: a field this node left takes the other side's value, a field
// it changed takes its own, and where both changed it this save is the
// later one and wins; *both gets the bit of each such field.
ZarkEntry merge_fields(const ZarkEntry& seen, const ZarkEntry& mine, const ZarkEntry& theirs,
                       uint16_t* both) {
    ZarkEntry out = theirs;
    *both = 0;
    for (int i = 0; i < ZARK_FIELD_COUNT; i++) {
        if (same_field(mine, seen, i)) continue;
        const ZarkField& f = ZARK_FIELDS[i];
        std::memcpy(reinterpret_cast<char*>(&out) + f.offset, field_of(mine, f), f.width);
        if (!same_field(theirs, seen, i) && !same_field(theirs, mine, i))
            *both = uint16_t(*both | (1u << i));
    }
    return out;
}

void note(ZarkChangeKind kind, int number, const ZarkEntry* before, const ZarkEntry* after,
          const ZarkEntry* seen = nullptr, uint16_t both = 0) {
    if (report.count >= int(sizeof report.changes / sizeof report.changes[0])) return;
    ZarkSavedChange& c = report.changes[report.count++];
    std::memset(&c, 0, sizeof c);
    c.kind = kind;
    c.number = int16_t(number);
    c.both_changed = both;
    if (before) c.before = *before;
    if (after) c.after = *after;
    if (seen) c.seen = *seen;
}

bool holds(const ZarkList& list, const ZarkEntry& e) {
    for (int i = 0; i < count_of(list); i++)
        if (same_entry(list.entries[i], e)) return true;
    return false;
}

// What a save writes when the file is as this node left it: the list in
// memory, whose entries differ from their records where this node changed
// them. A deleted entry's number is the one the caller gave.
void note_unmerged(const ZarkChange& change, const ZarkList& file, const Records& r,
                   const Origins& o) {
    int memory = count_of(zark_list);
    bool taken[ZARK_LIST_CAPACITY] = {};
    for (int j = 0; j < r.count; j++) {
        if (o.used[j]) continue;
        int at = take_slot(file, r.entry[j], taken);
        bool given = change.kind == ZARK_CHANGE_DELETE && j == r.count - 1;
        note(ZARK_CHANGE_DELETE, given ? change.index + 1 : at + 1, &r.entry[j], nullptr);
    }
    for (int i = 0; i < memory; i++) {
        const ZarkEntry& e = zark_list.entries[i];
        int from = o.of[i];
        if (from < 0 || (!same_entry(e, r.entry[from]) && !holds(file, r.entry[from])))
            note(ZARK_CHANGE_ADD, i + 1, nullptr, &e);
        else if (!same_entry(e, r.entry[from]))
            note(ZARK_CHANGE_EDIT, i + 1, &r.entry[from], &e, &r.entry[from]);
    }
}

// This node's changes on top of the list another node saved, built in it,
// in the file's order: its edits merged into the entries they match, its
// deletes taken out, and behind the file's entries its adds and its edits
// of entries gone from the file (kept as entries of their own).
ZarkSaveResult merge_into(ZarkList& list, const Records& r, const Origins& o) {
    static ZarkList before;
    static Matches m;
    copy_list(before, list);
    match_records(list, r, o, true, m);
    int count = count_of(list), memory = count_of(zark_list);
    bool gone[ZARK_LIST_CAPACITY] = {};
    for (int j = 0; j < r.count; j++)
        if (!o.used[j] && m.slot[j] >= 0) gone[m.slot[j]] = true;
    // The place each of the file's entries keeps once the deleted are out.
    int place[ZARK_LIST_CAPACITY];
    int kept = 0;
    for (int s = 0; s < count; s++) place[s] = gone[s] ? -1 : kept++;
    const ZarkEntry* behind[ZARK_LIST_CAPACITY];
    int behind_count = 0;
    bool adds = false;
    int first_note = report.count;
    for (int j = 0; j < r.count; j++)
        if (!o.used[j]) {
            int s = m.slot[j];
            note(ZARK_CHANGE_DELETE, s + 1, s >= 0 ? &before.entries[s] : &r.entry[j], nullptr);
        }
    for (int i = 0; i < memory; i++) {
        const ZarkEntry& e = zark_list.entries[i];
        int from = o.of[i];
        if (from >= 0 && same_entry(e, r.entry[from])) continue;
        int s = from >= 0 ? m.slot[from] : -1;
        if (s >= 0) {
            uint16_t both = 0;
            list.entries[s] = merge_fields(r.entry[from], e, before.entries[s], &both);
            if (!same_entry(list.entries[s], before.entries[s]))
                note(ZARK_CHANGE_EDIT, place[s] + 1, &before.entries[s], &list.entries[s],
                     &r.entry[from], both);
            continue;
        }
        adds = adds || from < 0;
        behind[behind_count++] = &e;
    }
    if (kept + behind_count > ZARK_LIST_CAPACITY) {
        report.count = first_note;
        return adds ? ZARK_SAVE_FULL : ZARK_SAVE_FAILED;
    }
    kept = 0;
    for (int s = 0; s < count; s++)
        if (!gone[s]) list.entries[kept++] = list.entries[s];
    for (int k = 0; k < behind_count; k++) {
        list.entries[kept++] = *behind[k];
        note(ZARK_CHANGE_ADD, kept, nullptr, behind[k]);
    }
    list.entry_count = int16_t(kept);
    return ZARK_SAVE_OK;
}

// The file's list with this node's unsaved edits merged in, in this node's
// order: the entries it holds that the file still holds, then the file's
// entries it has not seen, each with the file's bytes as its record; then
// its edits of entries gone from the file, and behind them, without
// records, its adds not saved yet. Its entries that another program
// deleted and it never changed go.
bool take_in(const ZarkList& file) {
    static Records r;
    static Origins o;
    static Matches m;
    static ZarkList fresh;
    static ZarkEntry records[ZARK_LIST_CAPACITY];
    ZarkChange none{};
    none.kind = ZARK_CHANGE_EDIT;
    none.index = -1;
    records_for(none, r);
    find_origins(r, o);
    match_records(file, r, o, false, m);
    int memory = count_of(zark_list), count = count_of(file), n = 0;
    for (int i = 0; i < memory; i++) {
        const ZarkEntry& e = zark_list.entries[i];
        int from = o.of[i];
        int s = from >= 0 ? m.slot[from] : -1;
        if (s < 0) continue;
        uint16_t both = 0;
        records[n] = file.entries[s];
        fresh.entries[n++] = same_entry(e, r.entry[from])
                                 ? file.entries[s]
                                 : merge_fields(r.entry[from], e, file.entries[s], &both);
    }
    for (int s = 0; s < count; s++)
        if (!m.taken[s]) records[n] = file.entries[s], fresh.entries[n++] = file.entries[s];
    // An unsaved edit of an entry gone from the file keeps its record, which
    // the file no longer holds: the next save adds it back, as a save now
    // would, and a sort moves it with its record.
    for (int i = 0; i < memory; i++) {
        const ZarkEntry& e = zark_list.entries[i];
        int from = o.of[i];
        if (from < 0 || m.slot[from] >= 0 || same_entry(e, r.entry[from])) continue;
        if (n >= ZARK_LIST_CAPACITY) return false;
        records[n] = r.entry[from];
        fresh.entries[n++] = e;
    }
    int with_records = n;
    for (int i = 0; i < memory; i++) {
        if (o.of[i] >= 0) continue;
        if (n >= ZARK_LIST_CAPACITY) return false;
        fresh.entries[n++] = zark_list.entries[i];
    }
    fresh.entry_count = int16_t(n);
    copy_list(zark_list, fresh);
    copy_list(last_seen, file);
    seen_count = with_records;
    std::memmove(seen, records, size_t(with_records) * ZARK_ENTRY_SIZE);
    return true;
}

// Why the save failed, with the DOS error behind it where there is one.
void set_failure(const char* why, int dos_error) {
    failure = why;
    if (dos_error == pc::DOS_ERR_ACCESS_DENIED)
        failure +=
            ": access denied (is the file or its folder another user's? zarkcfg check "
            "names such files)";
    else if (dos_error == pc::DOS_ERR_SHARING_VIOLATION)
        failure +=
            ": another program held it for over " + std::to_string(FILE_LOCK_WAIT_MS / 1000) + " s";
    else if (dos_error != 0)
        failure += ": DOS error " + std::to_string(dos_error);
}

// ---- The file ------------------------------------------------------------

// The length of the file last read when it is no whole number of records
// (a damaged copy, a transfer cut short, another file copied over it) or
// holds more records than the list (two lists put together, another
// program's); 0 when the list holds all of it. Such a file is never written
// over: its tail may be all that is left of an entry, or entries the list
// has no room for, and only the sysop can tell.
uint32_t damaged_length = 0;

bool whole_records(uint32_t length) {
    return length % ZARK_ENTRY_SIZE == 0 && length <= ZARK_LIST_CAPACITY * ZARK_ENTRY_SIZE;
}

// The file's length, then one read for the whole table: whatever lies
// behind the hundredth record has no slot to go to. A read that fails is
// an error, not the end: a list cut short there and saved would lose the
// rest.
int read_records(uint16_t handle, ZarkList& into, uint32_t* length) {
    uint32_t end = 0;
    int rc = pc::dos_seek(handle, 0, pc::DOS_SEEK_END, &end);
    if (rc == 0) rc = pc::dos_seek(handle, 0, pc::DOS_SEEK_SET, nullptr);
    uint16_t got = 0;
    if (rc == 0) rc = pc::dos_read(handle, into.entries, uint16_t(sizeof into.entries), &got);
    if (rc != 0) return rc;
    into.entry_count = int16_t(got / ZARK_ENTRY_SIZE);
    *length = end;
    return 0;
}

// The file's list; with `keep` the file stays open and *keep is its handle.
int read_list_file(const char* path, ZarkList& into, uint32_t* length, uint16_t* keep = nullptr) {
    into.entry_count = 0;
    *length = 0;
    uint16_t handle = 0;
    int rc = pc::dos_open(path, pc::DOS_READ | pc::DOS_DENY_WRITE, &handle);
    if (rc != 0) return rc;
    rc = read_records(handle, into, length);
    if (rc != 0 || !keep) pc::dos_close(handle);
    if (rc != 0) into.entry_count = 0;
    if (rc == 0 && keep) *keep = handle;
    return rc;
}

enum Source {
    FROM_KEPT_FILE,
    FROM_DATA_FILE,
    FROM_BACKUP_FILE,
    FROM_NOTHING
};

// What a save found: where the list came from, the length of that file,
// and zark.dat held open (DOS_NO_FILE: there is none) to see at the end
// that it is still the file that was there.
struct OnDisk {
    Source source;
    uint32_t length;
    uint16_t data;
};

// The list on disk, read with the lock held. While ZARK_KEPT_FILE is there,
// a save that writes zark.dat in place was under way and zark.dat may be
// half written: the kept file is the list. The backup is what a save by an
// earlier version left while it had zark.dat stepped aside: it holds the
// list only while zark.dat is missing, and with neither the list is empty.
int read_current(ZarkList& into, OnDisk* disk, bool hold_data) {
    disk->data = pc::DOS_NO_FILE;
    disk->source = FROM_KEPT_FILE;
    int rc = read_list_file(ZARK_KEPT_FILE, into, &disk->length);
    if (rc == 0 && hold_data) {
        uint16_t data = 0;
        int open = pc::dos_open(ZARK_DATA_FILE, pc::DOS_READ | pc::DOS_DENY_WRITE, &data);
        if (open == 0) disk->data = data;
        if (open != 0 && open != pc::DOS_ERR_FILE_NOT_FOUND) return open;
    }
    if (rc != pc::DOS_ERR_FILE_NOT_FOUND) return rc;
    disk->source = FROM_DATA_FILE;
    uint16_t data = 0;
    rc = read_list_file(ZARK_DATA_FILE, into, &disk->length, hold_data ? &data : nullptr);
    if (rc == 0 && hold_data) disk->data = data;
    if (rc != pc::DOS_ERR_FILE_NOT_FOUND) return rc;
    disk->source = FROM_BACKUP_FILE;
    rc = read_list_file(ZARK_BACKUP_FILE, into, &disk->length);
    if (rc != pc::DOS_ERR_FILE_NOT_FOUND) return rc;
    disk->source = FROM_NOTHING;
    into.entry_count = 0;
    disk->length = 0;
    return 0;
}

// One try at reading the list. Another node's save holds the lock for a
// moment only; meanwhile zark.dat, when it opens, is a whole list unless a
// kept copy beside it says it is being written in place.
// Without the lock: the kept copy while an in-place write may be half way,
// else zark.dat.
int read_unlocked(ZarkList& into, uint32_t* length) {
    int rc = read_list_file(ZARK_KEPT_FILE, into, length);
    if (rc != pc::DOS_ERR_FILE_NOT_FOUND) return rc;
    return read_list_file(ZARK_DATA_FILE, into, length);
}

int read_once(ZarkList& into, uint32_t* length) {
    uint16_t lock = 0;
    if (file_lock_try(ZARK_LOCK_FILE, &lock) == 0) {
        OnDisk disk;
        int rc = read_current(into, &disk, false);
        file_lock_drop(lock);
        *length = disk.length;
        return rc;
    }
    return read_unlocked(into, length);
}

bool write_all(uint16_t handle, const void* bytes, uint16_t size) {
    if (size == 0) return true;  // a write of no bytes would cut the file
    uint16_t written = 0;
    return pc::dos_write(handle, bytes, size, &written) == 0 && written == size;
}

// Cuts the file at the current position (DOS: a write of no bytes).
bool cut_here(uint16_t handle) {
    uint16_t none = 0;
    return pc::dos_write(handle, "", 0, &none) == 0;
}

uint16_t list_size(const ZarkList& list) { return uint16_t(count_of(list) * ZARK_ENTRY_SIZE); }

// The whole of one open file over the start of another, which is then cut
// at its end and flushed.
bool copy_file(uint16_t from, uint16_t to) {
    static char buffer[8192];
    if (pc::dos_seek(from, 0, pc::DOS_SEEK_SET, nullptr) != 0 ||
        pc::dos_seek(to, 0, pc::DOS_SEEK_SET, nullptr) != 0)
        return false;
    for (;;) {
        uint16_t got = 0;
        if (pc::dos_read(from, buffer, uint16_t(sizeof buffer), &got) != 0) return false;
        if (got == 0) break;
        if (!write_all(to, buffer, got)) return false;
    }
    return cut_here(to) && pc::dos_commit(to) == 0;
}

// The save's own files the list no longer needs once zark.dat holds the
// new list whole: the kept copy goes last but for nothing, since while it
// is there it is the list.
int drop_old_lists(Source source) {
    if (source == FROM_NOTHING) return 0;
    pc::dos_delete(ZARK_BACKUP_FILE);
    int rc = pc::dos_delete(ZARK_KEPT_FILE);
    return rc == pc::DOS_ERR_FILE_NOT_FOUND ? 0 : rc;
}

// The whole list goes to the temporary file, which is checked and flushed,
// and then takes zark.dat's place in one step (the sysop's link, mode and
// owner kept), so that a reader outside the door always finds a whole list
// at zark.dat. The step is taken only while zark.dat is still the file
// this save read (or still missing): a node that lost its lock to a
// clean-up of the lock file, and another that took a new one meanwhile,
// can never both replace the list they read.
int replace_data_file(const ZarkList& list, const OnDisk& disk, uint16_t temp, uint16_t lock) {
    if (!write_all(temp, list.entries, list_size(list)) || pc::dos_commit(temp) != 0) {
        pc::dos_close(temp);
        pc::dos_delete(ZARK_TEMP_FILE);
        return pc::DOS_ERR_WRITE_FAULT;
    }
    int rc = pc::DOS_ERR_LOCK_VIOLATION;
    if (file_lock_held(ZARK_LOCK_FILE, lock))
        rc = pc::dos_replace_if(ZARK_TEMP_FILE, ZARK_DATA_FILE, disk.data, temp);
    // Flushed before it took the name: what is closed now is on disk.
    pc::dos_close(temp);
    if (rc == 0) return drop_old_lists(disk.source);
    // On a lock violation the temporary name may be another node's now.
    if (rc != pc::DOS_ERR_LOCK_VIOLATION) pc::dos_delete(ZARK_TEMP_FILE);
    return rc;
}

// zark.dat opened for writing; a node reading it without the lock holds it
// for a moment only.
int open_data_for_writing(uint16_t* handle) {
    uint32_t waited = 0;
    for (;;) {
        int rc = pc::dos_open(ZARK_DATA_FILE, pc::DOS_READ_WRITE | pc::DOS_DENY_WRITE, handle);
        if (rc != pc::DOS_ERR_SHARING_VIOLATION || waited >= FILE_LOCK_WAIT_MS) return rc;
        pc::delay_ms(LOAD_RETRY_MS);
        waited += LOAD_RETRY_MS;
    }
}

// A write in place that did not go through: the kept list goes back into
// zark.dat and the kept copy goes; where even that fails, the copy stays
// and is the list.
void put_back_kept_list(uint16_t data) {
    uint16_t kept = 0;
    bool back = pc::dos_open(ZARK_KEPT_FILE, pc::DOS_READ | pc::DOS_DENY_WRITE, &kept) == 0;
    if (back) {
        back = copy_file(kept, data);
        pc::dos_close(kept);
    }
    pc::dos_close(data);
    if (back) pc::dos_delete(ZARK_KEPT_FILE);
}

// Where the new file could not take zark.dat's place with its owner, group
// and links (this user may not give them, or zark.dat has several names),
// the new list is written into zark.dat itself. The old list is kept whole
// first: copied into the temporary file, flushed, and only then given the
// kept name, so that the name always stands for a whole list. Every load
// reads the kept copy while it is there, so a save cut off at any point
// leaves the old list or the new one, never a part; the copy goes once
// zark.dat holds the new list, written, flushed and cut at its end.
int write_in_place(const ZarkList& list, OnDisk* disk, uint16_t temp, uint16_t lock) {
    bool mine = disk->source != FROM_KEPT_FILE;  // a cut-off save's copy is kept already
    int rc = 0;
    bool same = false;
    if (disk->data == pc::DOS_NO_FILE || !file_lock_held(ZARK_LOCK_FILE, lock) ||
        pc::dos_same_file(disk->data, ZARK_DATA_FILE, &same) != 0 || !same)
        rc = pc::DOS_ERR_LOCK_VIOLATION;
    if (rc == 0 && mine && !copy_file(disk->data, temp)) rc = pc::DOS_ERR_WRITE_FAULT;
    pc::dos_close(temp);
    // The temporary name may be another node's now: left alone.
    if (rc == pc::DOS_ERR_LOCK_VIOLATION) return rc;
    if (rc == 0 && mine) rc = pc::dos_rename(ZARK_TEMP_FILE, ZARK_KEPT_FILE);
    if (rc != 0 || !mine) pc::dos_delete(ZARK_TEMP_FILE);
    if (rc != 0) return rc;
    // This save's own read of zark.dat gives way to its write.
    pc::dos_close(disk->data);
    disk->data = pc::DOS_NO_FILE;
    uint16_t data = 0;
    rc = open_data_for_writing(&data);
    if (rc != 0) {
        if (mine) pc::dos_delete(ZARK_KEPT_FILE);
        return rc;
    }
    if (!write_all(data, list.entries, list_size(list)) || pc::dos_commit(data) != 0 ||
        !cut_here(data) || pc::dos_commit(data) != 0) {
        put_back_kept_list(data);
        return pc::DOS_ERR_WRITE_FAULT;
    }
    pc::dos_close(data);
    return drop_old_lists(disk->source);
}

// "Create new" refuses any name that is taken, so the leftover of a save
// that was cut off goes first; an existing file or link is never opened.
// The temporary file says whether it could take zark.dat's place keeping
// what the sysop gave zark.dat.
int write_list(const ZarkList& list, OnDisk* disk, uint16_t lock) {
    pc::dos_delete(ZARK_TEMP_FILE);
    uint16_t temp = 0;
    bool keeps = false;
    int rc = pc::dos_create_replacement(ZARK_TEMP_FILE, ZARK_DATA_FILE, &temp, &keeps);
    if (rc != 0) return rc;
    return keeps ? replace_data_file(list, *disk, temp, lock)
                 : write_in_place(list, disk, temp, lock);
}

enum Attempt {
    ATTEMPT_DONE,
    ATTEMPT_AGAIN,  // the lock or the file was taken from under the save
};

Attempt save_locked(const ZarkChange& change, uint16_t lock, ZarkSaveResult* result) {
    *result = ZARK_SAVE_FAILED;
    OnDisk disk;
    int read_rc = read_current(on_disk, &disk, true);
    if (read_rc != 0) {
        if (disk.data != pc::DOS_NO_FILE) pc::dos_close(disk.data);
        set_failure("ZARK.DAT could not be read", read_rc);
        return ATTEMPT_DONE;
    }
    damaged_length = whole_records(disk.length) ? 0 : disk.length;
    Attempt attempt = ATTEMPT_DONE;
    // Unchanged since this node saw it: the list in memory is the file plus
    // this node's work, its order included.
    const ZarkList* out = &zark_list;
    bool merged = !same_list(on_disk, last_seen);
    ZarkSaveResult applied = ZARK_SAVE_OK;
    static Records records;
    static Origins origins;
    records_for(change, records);
    find_origins(records, origins);
    report.count = 0;
    if (merged) {
        applied = merge_into(on_disk, records, origins);
        out = &on_disk;
    } else {
        note_unmerged(change, on_disk, records, origins);
    }
    if (damaged_length != 0) {
        // Nothing goes over a damaged list.
        set_failure(zark_list_damage().c_str(), 0);
    } else if (applied != ZARK_SAVE_OK) {
        *result = applied;
        set_failure("other nodes' entries and this one's would pass 100", 0);
    } else {
        int rc = write_list(*out, &disk, lock);
        if (rc == 0) {
            if (merged) copy_list(zark_list, on_disk);
            remember(zark_list);
            *result = ZARK_SAVE_OK;
        } else if (rc == pc::DOS_ERR_LOCK_VIOLATION) {
            set_failure("the list's lock was taken from under the save", 0);
            attempt = ATTEMPT_AGAIN;
        } else {
            // A write fault says no more than the words do.
            set_failure(
                "the new list could not be written beside ZARK.DAT (may the folder be "
                "written? is the disk full?)",
                rc == pc::DOS_ERR_WRITE_FAULT ? 0 : rc);
        }
    }
    if (disk.data != pc::DOS_NO_FILE) pc::dos_close(disk.data);
    return attempt;
}

ZarkSaveResult show_failure() {
    door_puts(" ERROR: Can't Open File ZARK.DAT");
    door_delay(1500);
    return ZARK_SAVE_FAILED;
}

}  // namespace

void zark_list_load() {
    zark_list.entry_count = 0;
    seen_count = 0;
    list_loaded = false;
    // Anything but a list that is really not there may pass: a save by an
    // earlier version between its renames, or another program holding the
    // file for a moment.
    uint32_t waited = 0, length = 0;
    int rc = read_once(on_disk, &length);
    while (rc != 0 && waited < FILE_LOCK_WAIT_MS) {
        pc::delay_ms(LOAD_RETRY_MS);
        waited += LOAD_RETRY_MS;
        rc = read_once(on_disk, &length);
    }
    if (rc != 0) {
        set_read_failure(rc);
        return;
    }
    damaged_length = whole_records(length) ? 0 : length;
    copy_list(zark_list, on_disk);
    remember(on_disk);
    list_loaded = true;
}

bool zark_list_is_loaded() { return list_loaded; }

const char* zark_list_read_failure() { return read_failure.c_str(); }

bool zark_list_is_damaged() { return damaged_length != 0; }

namespace {

// zark.dat as the sysop's shell finds it: the file that is there, in its own
// spelling (a list copied from DOS may be ZARK.DAT), from the root. A repair
// typed for another spelling would make a new file beside the damaged one.
std::string data_file_host_path() {
    std::string host;
    if (pc::dos_map_path(ZARK_DATA_FILE, &host) != 0) host = ZARK_DATA_FILE;
    if (!host.empty() && host[0] == '/') return host;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return host;
    return std::string(cwd) + (cwd[1] == '\0' ? "" : "/") + host;
}

}  // namespace

std::string zark_shell_word(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                               "_-./:=,+@%") == std::string::npos)
        return word;
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string zark_list_damage() {
    if (damaged_length == 0) return std::string();
    return zark_list_damage_text(data_file_host_path(), damaged_length);
}

std::string zark_list_damage_text(const std::string& name, uint64_t length) {
    const uint64_t room = uint64_t(ZARK_LIST_CAPACITY) * ZARK_ENTRY_SIZE;
    if (length % ZARK_ENTRY_SIZE == 0 && length <= room) return std::string();
    if (length % ZARK_ENTRY_SIZE == 0)
        return name + " holds " + std::to_string(length / ZARK_ENTRY_SIZE) +
               " records, more than the " + std::to_string(ZARK_LIST_CAPACITY) +
               " entries the list keeps; nothing is changed while it does, so that none is "
               "lost: keep a copy of the file (zarklist show COPY lists every record), cut it "
               "to its first " +
               std::to_string(ZARK_LIST_CAPACITY) + " with truncate -s " + std::to_string(room) +
               " " + zark_shell_word(name) +
               ", and take the others in from the copy as room is made (zarklist import COPY "
               "--format zark)";
    uint64_t whole = length / ZARK_ENTRY_SIZE, left = length % ZARK_ENTRY_SIZE;
    uint64_t keep = whole * ZARK_ENTRY_SIZE;
    return name + " is " + std::to_string(length) + " bytes long, which is no whole number of " +
           std::to_string(ZARK_ENTRY_SIZE) + "-byte records: " + std::to_string(whole) +
           " whole record" + (whole == 1 ? "" : "s") + " and " + std::to_string(left) + " byte" +
           (left == 1 ? "" : "s") +
           " left over; nothing is changed until it is repaired: put back a copy of the list "
           "that is whole, or keep a copy of the file and cut it to its whole records with "
           "truncate -s " +
           std::to_string(keep) + " " + zark_shell_word(name);
}

// A list that could not be read is not saved over: the file may hold a
// whole list this node has never seen.
ZarkSaveResult zark_list_merge_save(const ZarkChange& change) {
    report.count = 0;
    if (!list_loaded) {
        set_failure((read_failure + " when the list was loaded, and a list never read is not "
                                    "saved over")
                        .c_str(),
                    0);
        return ZARK_SAVE_FAILED;
    }
    ZarkSaveResult result = ZARK_SAVE_FAILED;
    for (int attempt = 0; attempt < SAVE_ATTEMPTS; attempt++) {
        uint16_t lock = 0;
        int rc = file_lock_take(ZARK_LOCK_FILE, &lock);
        if (rc != 0) {
            set_failure("the list's lock zark$lck.$$$ could not be taken", rc);
            return ZARK_SAVE_FAILED;
        }
        Attempt again = save_locked(change, lock, &result);
        file_lock_drop(lock);
        if (again != ATTEMPT_AGAIN) break;
    }
    return result;
}

ZarkSaveResult zark_list_save(const ZarkChange& change) {
    ZarkSaveResult result = zark_list_merge_save(change);
    return result == ZARK_SAVE_FAILED ? show_failure() : result;
}

ZarkSaveResult zark_list_add(const ZarkEntry& entry) {
    int count = count_of(zark_list);
    if (count >= ZARK_LIST_CAPACITY) return ZARK_SAVE_FULL;
    ZarkChange change{};
    change.kind = ZARK_CHANGE_ADD;
    change.index = int16_t(count);
    change.entry = entry;
    zark_list.entries[count] = entry;
    zark_list.entry_count = int16_t(count + 1);
    ZarkSaveResult result = zark_list_merge_save(change);
    if (result != ZARK_SAVE_OK) zark_list.entry_count = int16_t(count);
    return result;
}

ZarkSaveResult zark_list_delete(int index) {
    int count = count_of(zark_list);
    if (index < 0 || index >= count) return ZARK_SAVE_FAILED;
    ZarkChange change{};
    change.kind = ZARK_CHANGE_DELETE;
    change.index = int16_t(index);
    change.entry = zark_list.entries[index];
    ZarkEntry* slot = &zark_list.entries[index];
    std::memmove(slot, slot + 1, size_t(count - index - 1) * ZARK_ENTRY_SIZE);
    zark_list.entry_count = int16_t(count - 1);
    ZarkSaveResult result = zark_list_merge_save(change);
    if (result != ZARK_SAVE_OK) {
        std::memmove(slot + 1, slot, size_t(count - index - 1) * ZARK_ENTRY_SIZE);
        *slot = change.entry;
        zark_list.entry_count = int16_t(count);
    }
    return result;
}

ZarkSaveResult zark_list_save_edit(int index) {
    if (index < 0 || index >= count_of(zark_list)) return ZARK_SAVE_FAILED;
    ZarkChange change{};
    change.kind = ZARK_CHANGE_EDIT;
    change.index = int16_t(index);
    change.entry = zark_list.entries[index];
    return zark_list_merge_save(change);
}

void zark_list_swap(int a, int b) {
    int count = count_of(zark_list);
    if (a < 0 || b < 0 || a >= count || b >= count || a == b) return;
    std::swap(zark_list.entries[a], zark_list.entries[b]);
    // Slots beyond the records are adds not saved yet; they move alone.
    if (a < seen_count && b < seen_count) std::swap(seen[a], seen[b]);
}

const ZarkSaveReport& zark_list_last_save() { return report; }

const char* zark_list_save_failure() { return failure.c_str(); }

namespace {

// The file's list now, read while this node holds the list's lock (taken
// here unless `held`), so that no save is half-way. A folder that takes no
// lock file takes no save either: the list is read without it.
int read_fresh(ZarkList& into, bool held) {
    OnDisk disk{};
    int rc = 0;
    if (held) {
        rc = read_current(into, &disk, false);
    } else {
        uint16_t lock = 0;
        rc = file_lock_take(ZARK_LOCK_FILE, &lock);
        if (rc == pc::DOS_ERR_SHARING_VIOLATION) return rc;
        if (rc != 0) {
            rc = read_unlocked(into, &disk.length);
        } else {
            rc = read_current(into, &disk, false);
            file_lock_drop(lock);
        }
    }
    // A file found damaged now is kept from every change, as at the load.
    if (rc == 0) damaged_length = whole_records(disk.length) ? 0 : disk.length;
    if (rc != 0) set_read_failure(rc);
    return rc;
}

ZarkRefreshResult refresh(bool held) {
    if (!list_loaded) {
        if (read_fresh(on_disk, held) != 0) return ZARK_REFRESH_FAILED;
        copy_list(zark_list, on_disk);
        remember(on_disk);
        list_loaded = true;
        return ZARK_REFRESH_TAKEN;
    }
    if (read_fresh(on_disk, held) != 0) return ZARK_REFRESH_FAILED;
    if (same_list(on_disk, last_seen)) return ZARK_REFRESH_SAME;
    if (take_in(on_disk)) return ZARK_REFRESH_TAKEN;
    read_failure =
        "ZARK.DAT could not be taken in: the other nodes' entries and this node's unsaved ones "
        "would pass 100";
    return ZARK_REFRESH_FAILED;
}

}  // namespace

ZarkRefreshResult zark_list_refresh() { return refresh(false); }

ZarkRefreshResult zark_list_refresh_locked() { return refresh(true); }
