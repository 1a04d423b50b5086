// zark.dat in any state another node or an editor may leave it (or only its
// backup, after a save cut off between its renames): loaded, saved, loaded
// again. The save holds exactly the whole records that were loaded, byte
// for byte, and leaves no temporary file behind; a file of the wrong length
// is refused the save and stays as it was.
#define FUZZ_TARGET_NAME "zark_dat"
#include <cstring>
#include <string>

#include "app/zark_list.h"
#include "fuzz/harness.h"

namespace zark_fuzz {

void check_zark_dat(const uint8_t* data, size_t size) {
    Input in(data, size);
    const bool only_backup = in.byte() & 1;
    const std::string file = in.rest();

    begin_input();
    start_runtime(true);
    InDriveFolder here;
    write_file(only_backup ? ZARK_BACKUP_FILE : ZARK_DATA_FILE, file);

    zark_list_load();
    const size_t whole = file.size() / ZARK_ENTRY_SIZE;
    const size_t count = whole < size_t(ZARK_LIST_CAPACITY) ? whole : size_t(ZARK_LIST_CAPACITY);
    FUZZ_CHECK(zark_list.entry_count == int16_t(count),
               "every whole record up to the hundredth loads");
    const std::string loaded = file.substr(0, count * ZARK_ENTRY_SIZE);
    FUZZ_CHECK(std::memcmp(zark_list.entries, loaded.data(), loaded.size()) == 0,
               "records are taken as they are");

    // A change the list no longer holds: the save writes the list as loaded.
    ZarkChange change{};
    change.kind = ZARK_CHANGE_DELETE;
    std::memset(&change.entry, 0x5A, sizeof change.entry);
    if (file.size() % ZARK_ENTRY_SIZE != 0) {
        // A file of the wrong length is shown, never written over.
        FUZZ_CHECK(zark_list_is_damaged(), "a file of the wrong length is known as damaged");
        FUZZ_CHECK(zark_list_save(change) == ZARK_SAVE_FAILED, "a damaged list is not saved");
        std::string kept;
        FUZZ_CHECK(
            read_file(only_backup ? ZARK_BACKUP_FILE : ZARK_DATA_FILE, &kept) && kept == file,
            "the damaged file stays byte for byte");
        end_input();
        return;
    }
    FUZZ_CHECK(!zark_list_is_damaged(), "a file of whole records is not damaged");
    FUZZ_CHECK(zark_list_save(change) == ZARK_SAVE_OK, "a save into a writable folder works");
    std::string saved;
    FUZZ_CHECK(read_file(ZARK_DATA_FILE, &saved) && saved == loaded,
               "the saved file is the loaded records, byte for byte");
    std::string ignored;
    FUZZ_CHECK(!read_file(ZARK_TEMP_FILE, &ignored) && !read_file(ZARK_BACKUP_FILE, &ignored),
               "a finished save leaves neither the temporary file nor the backup");

    std::memset(zark_list.entries, 0x5A, sizeof zark_list.entries);
    zark_list_load();
    FUZZ_CHECK(zark_list.entry_count == int16_t(count) &&
                   std::memcmp(zark_list.entries, loaded.data(), loaded.size()) == 0,
               "the saved file loads as the same list");
    end_input();
}

}  // namespace zark_fuzz
