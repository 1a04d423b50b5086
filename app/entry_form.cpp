#include "app/entry_form.h"

#include <cstring>

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"

#define FORM_FIELD(member) offsetof(ZarkEntry, member), sizeof(ZarkEntry::member)
#define FORM_COMMENT(n) offsetof(ZarkEntry, comments[n]), sizeof(ZarkEntry::comments[n])

const EntryFormField entry_form[FORM_FIELD_COUNT] = {
    // field                  row "[" text "]" limit warn  add    edit
    {FORM_FIELD(first_name), 10, 23, 24, 35, 11, 38, false, false},
    {FORM_FIELD(last_name), 11, 23, 24, 35, 11, 38, false, false},
    {FORM_FIELD(alias), 12, 23, 24, 47, 23, 49, true, true},
    {FORM_FIELD(data_phone), 13, 23, 24, 36, 12, 39, false, false},
    {FORM_FIELD(home_phone), 14, 23, 24, 36, 12, 38, true, false},
    {FORM_FIELD(dl_number), 15, 23, 24, 41, 17, 43, true, false},
    {FORM_FIELD(bbs_id), 16, 23, 24, 32, 8, 35, false, false},
    {FORM_COMMENT(0), 18, 9, 10, 80, 70, 10, true, false},
    {FORM_COMMENT(1), 19, 9, 10, 80, 70, 10, true, true},
    {FORM_COMMENT(2), 20, 9, 10, 80, 70, 10, true, true},
    {FORM_COMMENT(3), 21, 9, 10, 80, 70, 10, true, true},
};

#undef FORM_FIELD
#undef FORM_COMMENT

namespace {

const char BRACKETS_WARNING[] = "DO NOT EXCEED RED BRACKETS !!! ";
constexpr int16_t BRACKETS_WARNING_LENGTH = sizeof BRACKETS_WARNING - 1;
constexpr uint32_t BRACKETS_WARNING_MS = 3500;

bool warning_wiped(const EntryFormField& field, FormScreen screen) {
    return screen == FORM_ADD_SCREEN ? field.wiped_on_add : field.wiped_on_edit;
}

void warn_short_field(const EntryFormField& field, FormScreen screen) {
    door_putc(7);
    door_goto_xy(field.row, field.warning_col);
    door_set_color(12);
    door_puts(BRACKETS_WARNING);
    door_delay(BRACKETS_WARNING_MS);
    if (warning_wiped(field, screen)) door_erase_chars(BRACKETS_WARNING_LENGTH);
    // The rejected text, the closing bracket and the warning go together.
    door_goto_xy(field.row, field.text_col);
    door_clear_eol();
    door_goto_xy(field.row, field.close_col);
    door_puts("]");
}

void warn_comment_line(const EntryFormField& field, FormScreen screen) {
    door_putc(7);
    door_goto_xy(field.row, field.text_col);
    door_set_color(12);
    door_puts(BRACKETS_WARNING);
    door_clear_eol();
    door_delay(BRACKETS_WARNING_MS);
    // Not wiped, the warning stays until the new typing covers it.
    if (warning_wiped(field, screen)) door_erase_chars(BRACKETS_WARNING_LENGTH);
    door_goto_xy(field.row, field.close_col);
    door_puts("]");
}

}  // namespace

void form_draw_brackets(const EntryFormField& field) {
    door_set_color(12);
    door_goto_xy(field.row, field.open_col);
    door_puts("[");
    door_goto_xy(field.row, field.close_col);
    door_puts("]");
}

bool form_input_field(const EntryFormField& field, FormScreen screen) {
    for (;;) {
        door_set_color(15);
        door_goto_xy(field.row, field.text_col);
        door_input_upper();
        if (door_ending) return false;
        if (std::strlen(door_input_buffer) <= size_t(field.limit)) return true;
        if (field.row < FORM_FIRST_COMMENT_ROW)
            warn_short_field(field, screen);
        else
            warn_comment_line(field, screen);
    }
}

char* form_field(ZarkEntry& entry, const EntryFormField& field) {
    return reinterpret_cast<char*>(&entry) + field.offset;
}

const char* form_field(const ZarkEntry& entry, const EntryFormField& field) {
    return reinterpret_cast<const char*>(&entry) + field.offset;
}

void form_store(ZarkEntry& entry, const EntryFormField& field, const char* text) {
    char* target = form_field(entry, field);
    std::memset(target, 0, field.width);
    std::memcpy(target, text, strnlen(text, field.width - 1));
}

void form_show_value(const ZarkEntry& entry, const EntryFormField& field) {
    // A field read from the file may fill its whole width without a NUL.
    const char* value = form_field(entry, field);
    int length = int(strnlen(value, field.width));
    // Without cursor control there is nothing in place to wipe.
    int padding = 0;
    if (door_session.ansi_screen && length < field.limit) padding = field.limit - length;
    door_set_color(15);
    door_goto_xy(field.row, field.text_col);
    door_printf("%.*s%*s", length, value, padding, "");
}
