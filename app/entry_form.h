// The form shared by the add and the edit screen: the eleven typed fields of
// an entry, each between light red brackets as wide as the field's limit,
// and the input of one field with its length check.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/zark_list.h"

struct EntryFormField {
    size_t offset;  // of the ZarkEntry field it fills
    size_t width;   // that field's width, its NUL included
    int16_t row;
    int16_t open_col;  // "["
    int16_t text_col;
    int16_t close_col;  // "]"
    int16_t limit;      // most characters taken
    int16_t warning_col;
    bool wiped_on_add;  // the warning backspaced away before asking again
    bool wiped_on_edit;
};

enum EntryFormIndex : int16_t {
    FORM_FIRST_NAME,
    FORM_LAST_NAME,
    FORM_ALIAS,
    FORM_DATA_PHONE,
    FORM_HOME_PHONE,
    FORM_DL_NUMBER,
    FORM_BBS_ID,
    FORM_COMMENT1,
    FORM_COMMENT2,
    FORM_COMMENT3,
    FORM_COMMENT4,
    FORM_FIELD_COUNT,
};

// Rows 10 to 16 hold the short fields, rows 18 to 21 the comment lines.
constexpr int16_t FORM_FIRST_COMMENT_ROW = 18;

extern const EntryFormField entry_form[FORM_FIELD_COUNT];

enum FormScreen : int16_t {
    FORM_ADD_SCREEN,
    FORM_EDIT_SCREEN,
};

// Colour 12, "[" and "]" in their places; colour 12 stays selected.
void form_draw_brackets(const EntryFormField& field);

// Reads the field's text at its text column until it fits between the
// brackets, warning after every text that does not. True with the accepted,
// upper-cased text in door_input_buffer; false when the session is ending
// (nothing accepted).
bool form_input_field(const EntryFormField& field, FormScreen screen);

// The entry's field as text, and storing a text into it (the rest of the
// field cleared, so no earlier contents linger behind the NUL).
char* form_field(ZarkEntry& entry, const EntryFormField& field);
const char* form_field(const ZarkEntry& entry, const EntryFormField& field);
void form_store(ZarkEntry& entry, const EntryFormField& field, const char* text);

// Colour 15 and the field's value from its text column, padded with blanks
// to the bracket width so that a longer former value does not show through
// (on a screen with cursor control).
void form_show_value(const ZarkEntry& entry, const EntryFormField& field);
