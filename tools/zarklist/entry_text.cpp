#include "tools/zarklist/entry_text.h"

#include <cctype>
#include <cstring>

#include <nlohmann/json.hpp>

#include "door/platform/host/cp437.h"
#include "tools/zarkcfg/record_text.h"

const EntryField entry_fields[ENTRY_FIELD_COUNT] = {
    {"first_name", "First name", offsetof(ZarkEntry, first_name), sizeof ZarkEntry::first_name},
    {"last_name", "Last name", offsetof(ZarkEntry, last_name), sizeof ZarkEntry::last_name},
    {"alias", "Known alias", offsetof(ZarkEntry, alias), sizeof ZarkEntry::alias},
    {"data_phone", "Data phone", offsetof(ZarkEntry, data_phone), sizeof ZarkEntry::data_phone},
    {"home_phone", "Home phone", offsetof(ZarkEntry, home_phone), sizeof ZarkEntry::home_phone},
    {"dl_number", "D/L number", offsetof(ZarkEntry, dl_number), sizeof ZarkEntry::dl_number},
    {"entered_by", "Entered by", offsetof(ZarkEntry, entered_by), sizeof ZarkEntry::entered_by},
    {"bbs_id", "BBS ID", offsetof(ZarkEntry, bbs_id), sizeof ZarkEntry::bbs_id},
    {"comment1", "Comment 1", offsetof(ZarkEntry, comments[0]), sizeof ZarkEntry::comments[0]},
    {"comment2", "Comment 2", offsetof(ZarkEntry, comments[1]), sizeof ZarkEntry::comments[1]},
    {"comment3", "Comment 3", offsetof(ZarkEntry, comments[2]), sizeof ZarkEntry::comments[2]},
    {"comment4", "Comment 4", offsetof(ZarkEntry, comments[3]), sizeof ZarkEntry::comments[3]},
    {"entry_date", "Entry date", offsetof(ZarkEntry, entry_date), sizeof ZarkEntry::entry_date},
};

namespace {

const char* field_of(const ZarkEntry& e, const EntryField& f) {
    return reinterpret_cast<const char*>(&e) + f.offset;
}

bool is_control(unsigned char c) { return (c > 0 && c < 0x20) || c == 0x7F; }

// UTF-8 into code page 437 with the control bytes taken as they are. They
// are ASCII, never part of a longer UTF-8 sequence, so the text between them
// converts on its own.
std::string controls_kept(const std::string& text, std::string* out) {
    out->clear();
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = at;
        while (end < text.size() && !is_control(static_cast<unsigned char>(text[end]))) end++;
        std::string part;
        std::string why = utf8_to_cp437(text.substr(at, end - at), &part);
        if (!why.empty()) return why;
        *out += part;
        if (end == text.size()) break;
        out->push_back(text[end]);
        at = end + 1;
    }
    return std::string();
}

int two_digits(const std::string& text, size_t at) {
    if (!std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1])))
        return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

}  // namespace

const EntryField* find_entry_field(const std::string& name) {
    std::string wanted = name;
    for (char& c : wanted)
        if (c == '-') c = '_';
    for (const EntryField& f : entry_fields)
        if (wanted == f.name) return &f;
    return nullptr;
}

bool is_field(const EntryField& f, const char* name) { return std::strcmp(f.name, name) == 0; }

std::string field_text(const ZarkEntry& e, const EntryField& f) {
    const char* field = field_of(e, f);
    std::string text;
    for (size_t i = 0, n = strnlen(field, f.width); i < n; i++) {
        uint8_t c = static_cast<uint8_t>(field[i]);
        if (c < 0x20 || c == 0x7F)
            text.push_back(char(c));
        else
            pc::host::append_utf8(text, pc::host::cp437_glyph(c));
    }
    return text;
}

std::string field_shown(const ZarkEntry& e, const EntryField& f) {
    return cp437_to_utf8(field_of(e, f), f.width);
}

size_t field_columns(const ZarkEntry& e, const EntryField& f) {
    return strnlen(field_of(e, f), f.width);
}

std::string store_field(ZarkEntry* e, const EntryField& f, const std::string& value) {
    std::string stored;
    std::string why =
        is_field(f, "entered_by") ? controls_kept(value, &stored) : utf8_to_cp437(value, &stored);
    if (!why.empty()) return std::string(f.name) + " " + why;
    if (is_field(f, "entry_date")) {
        why = valid_entry_date(value);
        if (!why.empty()) return std::string(f.name) + " " + why;
    }
    if (stored.size() > f.width - 1)
        return std::string(f.name) + " holds at most " + std::to_string(f.width - 1) +
               " characters, got " + std::to_string(stored.size());
    char* field = reinterpret_cast<char*>(e) + f.offset;
    std::memset(field, 0, f.width);
    std::memcpy(field, stored.data(), stored.size());
    return std::string();
}

std::string valid_entry_date(const std::string& text) {
    const std::string wanted =
        "is " + quoted(text) + ", not a date MM/DD/YY (for example 08/22/91)";
    if (text.size() != 8 || text[2] != '/' || text[5] != '/') return wanted;
    int month = two_digits(text, 0), day = two_digits(text, 3), year = two_digits(text, 6);
    if (month < 0 || day < 0 || year < 0) return wanted;
    static const int days_in[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return wanted + ": there is no month " + std::to_string(month);
    int last = month == 2 && year % 4 != 0 ? 28 : days_in[month - 1];
    if (day < 1 || day > last)
        return wanted + ": month " + std::to_string(month) + " has days 1 to " +
               std::to_string(last);
    return std::string();
}

bool field_is(const ZarkEntry& e, const EntryField& f, const std::string& cp437) {
    const char* field = field_of(e, f);
    return strnlen(field, f.width) == cp437.size() &&
           std::memcmp(field, cp437.data(), cp437.size()) == 0;
}

std::string quoted(const std::string& value) {
    constexpr size_t WHOLE = 40, PREFIX = 32;
    if (value.size() <= WHOLE) return "\"" + value + "\"";
    size_t cut = PREFIX;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) cut--;
    return "\"" + value.substr(0, cut) + "\u2026\" (" + std::to_string(value.size()) + " bytes)";
}

std::string entry_name(const ZarkEntry& e) {
    return field_shown(e, *find_entry_field("last_name")) + ", " +
           field_shown(e, *find_entry_field("first_name"));
}

std::string entry_json(const ZarkEntry& e) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const EntryField& f : entry_fields) object[f.name] = field_text(e, f);
    return object.dump();
}

bool same_person(const ZarkEntry& a, const ZarkEntry& b) {
    for (const char* name : {"first_name", "last_name", "data_phone"}) {
        const EntryField& f = *find_entry_field(name);
        if (std::strncmp(field_of(a, f), field_of(b, f), f.width) != 0) return false;
    }
    return true;
}
