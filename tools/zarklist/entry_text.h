// An entry of zark.dat as the sysop reads and writes it: thirteen named
// fields, code page 437 in the record and UTF-8 outside.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "app/zark_list.h"

struct EntryField {
    const char* name;   // the record's own field name: CSV column, JSON key, option
    const char* label;  // as "show" prints it
    size_t offset;
    size_t width;  // NUL included
};

constexpr int ENTRY_FIELD_COUNT = 13;
extern const EntryField entry_fields[ENTRY_FIELD_COUNT];

// The field named so ("first-name" is taken for "first_name"); null.
const EntryField* find_entry_field(const std::string& name);
bool is_field(const EntryField& f, const char* name);

// Values in UTF-8 by the fields' order; an unset one was not given.
using EntryTexts = std::array<std::optional<std::string>, ENTRY_FIELD_COUNT>;

// The field's text up to its NUL or width: every code page 437 character as
// its UTF-8 form and a control byte as itself, so nothing is lost on the way
// out. JSON writes such a byte as \u00NN and CSV within its quotes, and both
// read it back as the same byte.
std::string field_text(const ZarkEntry& e, const EntryField& f);

// The same for a terminal: control bytes written as \xNN.
std::string field_shown(const ZarkEntry& e, const EntryField& f);

// Characters the field holds, each code page 437 byte one column wide.
size_t field_columns(const ZarkEntry& e, const EntryField& f);

// Stores a UTF-8 value in the field, the rest of the field cleared. Returns
// an empty text, or why the value does not fit the record, naming the field.
// A control character is refused, since no form can type one, except in
// entered_by: the door copies that from the BBS's user name, which may hold
// one. An entry_date must be a real date (valid_entry_date).
std::string store_field(ZarkEntry* e, const EntryField& f, const std::string& value);

// MM/DD/YY as the door writes it: two digits each, a month 1 to 12 and a day
// that month has (29 February in the years divisible by four). An empty
// text, or why not.
std::string valid_entry_date(const std::string& text);

// The field holds exactly these code page 437 bytes (up to its NUL).
bool field_is(const ZarkEntry& e, const EntryField& f, const std::string& cp437);

// A value from outside (a file, the command line) as a message quotes it:
// whole when short, else its first characters and its length in bytes, so a
// huge field never swells the message.
std::string quoted(const std::string& value);

// "LAST, FIRST" for messages.
std::string entry_name(const ZarkEntry& e);

// The entry as one JSON object on one line, for the log and the export.
std::string entry_json(const ZarkEntry& e);

// The list holds this one already: the same name fields and data phone.
bool same_person(const ZarkEntry& a, const ZarkEntry& b);
