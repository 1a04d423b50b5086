// Entries built field by field, and a local session led through the main
// menu's key 4 and the password to the maintenance menu.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "app/zark_list.h"
#include "tests/scenario/zark_entries.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenario.h"

namespace maint {

struct Fields {
    std::string first = "JOHN";
    std::string last = "DOE";
    std::string by = "JANE CALLER";
    std::string alias = "JD";
    std::string data_phone = "555-111-2222";
    std::string home_phone = "555-333-4444";
    std::string dl_number = "DL-7";
    std::string bbs_id = "NODE1";
    std::string comments[4] = {"FIRST COMMENT", "", "", ""};
    std::string date = "01/02/91";
};

using fixture::put_field;

inline ZarkEntry entry(const Fields& f) {
    ZarkEntry e{};
    put_field(e.first_name, f.first);
    put_field(e.last_name, f.last);
    put_field(e.alias, f.alias);
    put_field(e.data_phone, f.data_phone);
    put_field(e.home_phone, f.home_phone);
    put_field(e.dl_number, f.dl_number);
    put_field(e.entered_by, f.by);
    put_field(e.bbs_id, f.bbs_id);
    for (int i = 0; i < 4; ++i) put_field(e.comments[i], f.comments[i]);
    put_field(e.entry_date, f.date);
    return e;
}

inline std::string bytes(const ZarkEntry& e) { return fixture::record_bytes(e); }

inline std::string record(const Fields& f) { return bytes(entry(f)); }

// Entries numbered in their first names (A1, A2, ...), entered by `by`.
inline std::vector<std::string> numbered(int count, const std::string& by = "JANE CALLER") {
    std::vector<std::string> v;
    for (int i = 1; i <= count; ++i) {
        Fields f;
        f.first = "A" + std::to_string(i);
        f.last = "L" + std::to_string(i);
        f.by = by;
        v.push_back(record(f));
    }
    return v;
}

inline std::string joined(const std::vector<std::string>& records) {
    std::string s;
    for (const std::string& r : records) s += r;
    return s;
}

// The caller lands at "Add/Edit Command? > " with zark.dat holding `data`.
inline void to_maintenance(scenario::Scenario& s, const std::string& data,
                           const std::string& caller = "JANE CALLER") {
    fixture::Config c;
    c.editor1 = "ALL";
    fixture::DoorSys d;
    d.caller = caller;
    fixture::local_session(s, c, d);
    s.file("zark.dat", data);
    s.await("any key").key("Enter").await(22, 22, "Zark List Command? > ").key("4");
    s.await(12, 26, "Enter Password: ").type("SECRET\r").await(22, 22, "Add/Edit Command? > ");
}

constexpr const char* MENU_PROMPT_ROW = "  ( 0 used, 60 left) Add/Edit Command? >";

}  // namespace maint
