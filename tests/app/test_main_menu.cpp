// The main menu's decisions that do not need a session: the record number
// and who may go on to the maintenance password.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "app/config.h"
#include "app/main_menu.h"

namespace {

TEST(RecordNumber, ReadAsAtolReadsIt) {
    struct Case {
        const char* text;
        long value;
    };
    const Case cases[] = {
        {"", 0},
        {"7", 7},
        {"  12", 12},
        {"\t3", 3},
        {"+4", 4},
        {"-2", -2},
        {"12AB", 12},
        {"ABC", 0},
        {"- 5", 0},
        {"1 2", 1},
        {"007", 7},
        {"+", 0},
        {"99999999999999999999999", LONG_MAX},
        {"-99999999999999999999999", -LONG_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(record_number_value(c.text), c.value) << '"' << c.text << '"';
}

void configure(const char* sysop, const char* editor1, const char* editor2) {
    std::strcpy(zark_settings.sysop_name, sysop);
    std::strcpy(zark_settings.editor1, editor1);
    std::strcpy(zark_settings.editor2, editor2);
}

TEST(MaintenanceAccess, NameCheck) {
    struct Case {
        const char* editor1;
        const char* editor2;
        const char* caller;
        bool allowed;
    };
    const Case cases[] = {
        {"FIRST EDITOR", "SECOND EDITOR", "JOHN SYSOP", true},
        {"FIRST EDITOR", "SECOND EDITOR", "SYSOP ", true},
        {"FIRST EDITOR", "SECOND EDITOR", "SYSOP", false},
        {"FIRST EDITOR", "SECOND EDITOR", "FIRST EDITOR", true},
        {"FIRST EDITOR", "SECOND EDITOR", "SECOND EDITOR", true},
        {"FIRST EDITOR", "SECOND EDITOR", "first editor", false},
        {"FIRST EDITOR", "SECOND EDITOR", "JOHN SYSOP ", false},
        {"FIRST EDITOR", "SECOND EDITOR", "A STRANGER", false},
        {"ALL", "", "A STRANGER", true},
        {"all", "", "A STRANGER", false},
        {"ALL ", "", "A STRANGER", false},
        // An unused editor slot is no name: a caller without one (a blank
        // GENERIC.SYS answer) does not match it.
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        configure("JOHN SYSOP", c.editor1, c.editor2);
        EXPECT_EQ(maintenance_access_allowed(c.caller), c.allowed)
            << "caller \"" << c.caller << "\" editor1 \"" << c.editor1 << '"';
    }
}

}  // namespace
