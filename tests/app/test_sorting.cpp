// The exchange sort on the list in memory: its order for each key, the ties
// it leaves where its comparisons put them, and bytes compared as strcmp does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/sorting.h"
#include "app/zark_list.h"

namespace {

struct Case {
    const char* what;
    SortKey key;
    SortDirection direction;
    std::vector<std::string> keys;      // in list order; the tag is the first name
    std::vector<std::string> expected;  // tags after the sort
};

// Entry i gets the key in its key field and "Ti" as its first name.
void fill(const Case& c) {
    std::memset(&zark_list, 0, sizeof zark_list);
    zark_list.entry_count = int16_t(c.keys.size());
    for (size_t i = 0; i < c.keys.size(); i++) {
        ZarkEntry& e = zark_list.entries[i];
        std::strcpy(e.first_name, ("T" + std::to_string(i)).c_str());
        char* field = c.key == SORT_LAST_NAME    ? e.last_name
                      : c.key == SORT_DATA_PHONE ? e.data_phone
                                                 : e.entry_date;
        size_t width = c.key == SORT_LAST_NAME    ? sizeof e.last_name
                       : c.key == SORT_DATA_PHONE ? sizeof e.data_phone
                                                  : sizeof e.entry_date;
        // A key of the field's whole width is stored without its NUL.
        std::memcpy(field, c.keys[i].data(), std::min(width, c.keys[i].size()));
        std::strcpy(e.alias, ("ALIAS" + std::to_string(i)).c_str());
    }
}

std::vector<std::string> tags() {
    std::vector<std::string> t;
    for (int i = 0; i < zark_list.entry_count; i++) t.push_back(zark_list.entries[i].first_name);
    return t;
}

TEST(SortList, OrderOfEachKeyAndDirection) {
    const std::string twelve(12, 'A');
    const Case cases[] = {
        // The exchange with ADAMS moves JOHN (T0) to the end.
        {"name ties follow the comparisons",
         SORT_LAST_NAME,
         SORT_ASCENDING,
         {"DOE", "DOE", "ADAMS"},
         {"T2", "T1", "T0"}},
        {"equal keys never exchanged", SORT_LAST_NAME, SORT_ASCENDING, {"B", "B"}, {"T0", "T1"}},
        {"shorter prefix first", SORT_LAST_NAME, SORT_ASCENDING, {"DOEX", "DOE"}, {"T1", "T0"}},
        {"bytes compared unsigned", SORT_LAST_NAME, SORT_ASCENDING, {"\x80", "Z"}, {"T1", "T0"}},
        // The key ends at its width: the first names behind two full-width
        // equal last names must not decide.
        {"key without its NUL ends at its width",
         SORT_LAST_NAME,
         SORT_ASCENDING,
         {twelve, twelve},
         {"T0", "T1"}},
        {"N/A after every digit",
         SORT_DATA_PHONE,
         SORT_ASCENDING,
         {"N/A", "555-555-1212", "212-555-0000"},
         {"T2", "T1", "T0"}},
        {"date text across years",
         SORT_ENTRY_DATE,
         SORT_ASCENDING,
         {"12/01/91", "01/15/92"},
         {"T1", "T0"}},
        {"dates descending",
         SORT_ENTRY_DATE,
         SORT_DESCENDING,
         {"01/15/92", "12/01/91", "08/22/91", "12/01/91"},
         {"T1", "T3", "T2", "T0"}},
        {"empty list", SORT_ENTRY_DATE, SORT_ASCENDING, {}, {}},
        {"one entry", SORT_LAST_NAME, SORT_DESCENDING, {"ONLY"}, {"T0"}},
    };
    for (const Case& c : cases) {
        fill(c);
        sort_list(c.key, c.direction);
        EXPECT_EQ(tags(), c.expected) << c.what;
    }
}

// An exchange moves whole entries: every field travels with its key.
TEST(SortList, ExchangesWholeEntries) {
    Case c{"", SORT_LAST_NAME, SORT_ASCENDING, {"ZULU", "ALPHA"}, {}};
    fill(c);
    ZarkEntry zulu = zark_list.entries[0];
    ZarkEntry alpha = zark_list.entries[1];
    sort_list(SORT_LAST_NAME, SORT_ASCENDING);
    EXPECT_EQ(std::memcmp(&zark_list.entries[0], &alpha, sizeof alpha), 0);
    EXPECT_EQ(std::memcmp(&zark_list.entries[1], &zulu, sizeof zulu), 0);
}

}  // namespace
