#include "app/add_entry.h"

#include <cstring>

#include "app/entry_form.h"
#include "app/screen_parts.h"
#include "app/session_end.h"
#include "app/session_log.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"

namespace {

struct FormLabel {
    EntryFormIndex field;
    const char* text;
};

const FormLabel short_field_labels[] = {
    {FORM_FIRST_NAME, "\n\n\rEnter FIRST name:      "},
    {FORM_LAST_NAME, "\n\rEnter LAST name:   "},
    {FORM_ALIAS, "\n\rEnter Known Alias: "},
    {FORM_DATA_PHONE, "\n\rEnter Data Phone:  "},
    {FORM_HOME_PHONE, "\n\rEnter Home Phone:  "},
    {FORM_DL_NUMBER, "\n\rEnter D/L  Number: "},
    {FORM_BBS_ID, "\n\rEnter BBS ID:      "},
};

// Each label after the first follows the "]" in column 80 of the line above,
// and the wrap puts it at the start of its own row.
const FormLabel comment_labels[] = {
    {FORM_COMMENT1, "\n\n\rComment1"},
    {FORM_COMMENT2, "Comment2"},
    {FORM_COMMENT3, "Comment3"},
    {FORM_COMMENT4, "Comment4"},
};

// Left empty on adding, these say so instead.
bool not_given_as_na(EntryFormIndex field) {
    switch (field) {
    case FORM_ALIAS:
    case FORM_DATA_PHONE:
    case FORM_HOME_PHONE:
    case FORM_DL_NUMBER:
    case FORM_BBS_ID:
        return true;
    default:
        return false;
    }
}

void add_screen() {
    door_clear_screen();
    door_set_color(10);
    door_puts("\n\n\n\r                    T h e   Z a r k   L i s t   D o o r");
    door_set_color(15);
    draw_rule(20, 35);
    door_set_color(12);
    door_puts("\n\n\r                            Add A New Zark User");
    door_set_color(15);
    draw_rule(28, 19);

    door_set_color(10);
    for (const FormLabel& label : short_field_labels) door_puts(label.text);
    for (const FormLabel& label : comment_labels) {
        door_set_color(10);
        door_puts(label.text);
        form_draw_brackets(entry_form[label.field]);
    }
}

void read_field(ZarkEntry& entry, EntryFormIndex index) {
    const EntryFormField& field = entry_form[index];
    if (!form_input_field(field, FORM_ADD_SCREEN)) end_door_program(1);
    const char* text = door_input_buffer;
    if (text[0] == '\0' && not_given_as_na(index)) text = "N/A";
    form_store(entry, field, text);
}

void copy_text(char* target, size_t width, const char* text) {
    std::memset(target, 0, width);
    std::memcpy(target, text, strnlen(text, width - 1));
}

// An answer read at (23, 1); the session ending there ends the door.
void ask(int16_t color, const char* question) {
    door_goto_xy(23, 1);
    door_set_color(color);
    door_puts(question);
    door_input_upper();
    if (door_ending) end_door_program(1);
}

bool same_name(const ZarkEntry& a, const ZarkEntry& b) {
    return std::strncmp(a.last_name, b.last_name, sizeof a.last_name) == 0 &&
           std::strncmp(a.first_name, b.first_name, sizeof a.first_name) == 0;
}

// Once for every entry already holding the name; any no abandons.
bool duplicates_accepted(const ZarkEntry& entry) {
    for (int i = 0; i < zark_list.entry_count; i++) {
        if (!same_name(zark_list.entries[i], entry)) continue;
        ask(12, "Name Duplicates an Existing Record... Add Record? (y/N) > ");
        char answer = door_input_buffer[0];
        if (answer == '\0' || answer == 'N') return false;
    }
    return true;
}

AddResult append_and_save(const ZarkEntry& entry) {
    ZarkChange change{};
    change.kind = ZARK_CHANGE_ADD;
    change.index = zark_list.entry_count;
    change.entry = entry;
    zark_list.entries[zark_list.entry_count] = entry;
    zark_list.entry_count++;

    ZarkSaveResult result = zark_list_save(change);
    if (result == ZARK_SAVE_OK)
        session_log_saved();
    else
        session_log_save_failed(change, result);
    switch (result) {
    case ZARK_SAVE_OK:
        return AddResult::saved;
    case ZARK_SAVE_FULL:
        // Other nodes filled the list meanwhile: refused as a full list is.
        zark_list.entry_count--;
        door_set_color(12);
        door_puts(" You've reached 100 Zarks.  ");
        door_delay(1500);
        return AddResult::abandoned;
    case ZARK_SAVE_FAILED:
        break;
    }
    zark_list.entry_count--;
    return AddResult::save_failed;
}

}  // namespace

AddResult add_entry() {
    add_screen();

    ZarkEntry entry{};
    for (const FormLabel& label : short_field_labels) {
        form_draw_brackets(entry_form[label.field]);
        read_field(entry, label.field);
    }
    for (const FormLabel& label : comment_labels) read_field(entry, label.field);
    copy_text(entry.entered_by, sizeof entry.entered_by, door_session.caller_full_name);
    copy_text(entry.entry_date, sizeof entry.entry_date, door_session.start_date_text);

    ask(14, "Save Record? (Y/n) >  ");
    char answer = door_input_buffer[0];
    if (answer != '\0' && answer != 'Y') return AddResult::abandoned;
    if (!duplicates_accepted(entry)) return AddResult::abandoned;
    return append_and_save(entry);
}
