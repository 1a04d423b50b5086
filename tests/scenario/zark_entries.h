// zark.dat records for scenarios: one 426-byte record from the fields the
// views, sorts and bulletins show, the rest filled plausibly.
#pragma once
#include <cstring>
#include <string>

#include "app/zark_list.h"

namespace fixture {

struct Entry {
    std::string first = "JOHN";
    std::string last = "DOE";
    std::string date = "08/22/91";
    std::string data_phone = "555-555-1212";
    std::string home_phone = "N/A";
    std::string bbs_id = "N/A";
};

// A field as the forms leave it: the text, its NUL, and zeros behind. A text
// of the field's whole width is stored without a NUL, as a file may hold it.
template <size_t N>
void put_field(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

inline std::string record_bytes(const ZarkEntry& z) {
    return std::string(reinterpret_cast<const char*>(&z), sizeof z);
}

inline std::string zark_record(const Entry& e) {
    ZarkEntry z;
    std::memset(&z, 0, sizeof z);
    put_field(z.first_name, e.first);
    put_field(z.last_name, e.last);
    put_field(z.alias, "THE ZARK");
    put_field(z.data_phone, e.data_phone);
    put_field(z.home_phone, e.home_phone);
    put_field(z.dl_number, "12345");
    put_field(z.entered_by, "JANE CALLER");
    put_field(z.bbs_id, e.bbs_id);
    put_field(z.comments[0], "UPLOADS JUNK");
    put_field(z.comments[1], "CALLS AT 3 AM");
    put_field(z.comments[3], "LAST LINE");
    put_field(z.entry_date, e.date);
    return record_bytes(z);
}

// n entries LAST01, LAST02, ... in that order.
inline std::string numbered_records(int n) {
    std::string bytes;
    for (int i = 1; i <= n; i++) {
        Entry e;
        e.last = "LAST" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        bytes += zark_record(e);
    }
    return bytes;
}

}  // namespace fixture
