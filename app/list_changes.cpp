#include "app/list_changes.h"

#include <cstring>

namespace {

void take_off(int index) {
    ZarkEntry* slot = &zark_list.entries[index];
    std::memmove(slot, slot + 1, size_t(zark_list.entry_count - index - 1) * sizeof(ZarkEntry));
    zark_list.entry_count--;
}

void put_back(int index, const ZarkEntry& entry) {
    ZarkEntry* slot = &zark_list.entries[index];
    std::memmove(slot + 1, slot, size_t(zark_list.entry_count - index) * sizeof(ZarkEntry));
    *slot = entry;
    zark_list.entry_count++;
}

}  // namespace

ZarkSaveResult zark_list_add_entry(const ZarkEntry& entry) {
    if (zark_list.entry_count >= ZARK_LIST_CAPACITY) return ZARK_SAVE_FULL;
    ZarkChange change{};
    change.kind = ZARK_CHANGE_ADD;
    change.index = zark_list.entry_count;
    change.entry = entry;
    zark_list.entries[zark_list.entry_count] = entry;
    zark_list.entry_count++;
    ZarkSaveResult result = zark_list_save(change);
    if (result != ZARK_SAVE_OK) zark_list.entry_count--;
    return result;
}

ZarkSaveResult zark_list_edit_entry(int index, const ZarkEntry& edited) {
    ZarkChange change{};
    change.kind = ZARK_CHANGE_EDIT;
    change.index = int16_t(index);
    change.entry = edited;
    change.before = zark_list.entries[index];
    zark_list.entries[index] = edited;
    ZarkSaveResult result = zark_list_save(change);
    if (result != ZARK_SAVE_OK) zark_list.entries[index] = change.before;
    return result;
}

ZarkSaveResult zark_list_delete_entry(int index) {
    ZarkChange change{};
    change.kind = ZARK_CHANGE_DELETE;
    change.index = int16_t(index);
    change.entry = zark_list.entries[index];
    take_off(index);
    ZarkSaveResult result = zark_list_save(change);
    if (result != ZARK_SAVE_OK) put_back(index, change.entry);
    return result;
}
