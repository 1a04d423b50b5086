// The list work on the virtual PC (local session): the full sort of a
// hundred entries, and one entry screen of the full view drawn to the local
// screen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "app/list_views.h"
#include "app/sorting.h"
#include "app/zark_list.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "tests/support/door_start.h"

namespace {

void start_machine() {
    pc::MachineConfig cfg;
    cfg.virtual_clock = true;
    cfg.console = pc::ConsoleMode::None;
    pc::boot(cfg);
    door_test::start_door_runtime(true, 30000);
}

void stop_machine() {
    com_close();
    pc::shutdown();
}

// A full list whose names come in a scrambled order, every field filled.
void fill_list() {
    std::memset(&zark_list, 0, sizeof zark_list);
    for (int i = 0; i < ZARK_LIST_CAPACITY; i++) {
        ZarkEntry& e = zark_list.entries[i];
        int k = (i * 37) % ZARK_LIST_CAPACITY;
        std::snprintf(e.first_name, sizeof e.first_name, "FIRST%02d", i);
        std::snprintf(e.last_name, sizeof e.last_name, "LAST%03d", k);
        std::strcpy(e.alias, "SOME ALIAS");
        std::snprintf(e.data_phone, sizeof e.data_phone, "555-555-%04d", k);
        std::strcpy(e.home_phone, "N/A");
        std::strcpy(e.dl_number, "12345");
        std::strcpy(e.entered_by, "JANE CALLER");
        std::strcpy(e.bbs_id, "NODE1");
        for (auto& line : e.comments) std::memset(line, 'C', 70);
        std::snprintf(e.entry_date, sizeof e.entry_date, "%02d/%02d/9%d", 1 + k % 12, 1 + k % 28,
                      k % 3);
    }
    zark_list.entry_count = ZARK_LIST_CAPACITY;
}

// Each pass sorts a fresh copy of the scrambled list: all 4950 comparisons
// and the exchanges they call for.
void BM_SortFullListByName(benchmark::State& state) {
    fill_list();
    ZarkList scrambled = zark_list;
    for (auto _ : state) {
        state.PauseTiming();
        zark_list = scrambled;
        state.ResumeTiming();
        sort_list(SORT_LAST_NAME, SORT_ASCENDING);
        benchmark::DoNotOptimize(zark_list.entries[0].last_name[0]);
    }
}
BENCHMARK(BM_SortFullListByName)->Unit(benchmark::kMicrosecond);

void BM_FullViewEntryScreen(benchmark::State& state) {
    start_machine();
    fill_list();
    int index = 0;
    for (auto _ : state) {
        draw_entry_screen(index, true);
        index = (index + 1) % ZARK_LIST_CAPACITY;
    }
    stop_machine();
}
BENCHMARK(BM_FullViewEntryScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
