// Door output on the virtual PC (local session): a full 80x25 screen through
// the BIOS path and through DOS with its ANSI driver, and the CPU that an
// idle door_get_key costs per virtual second.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/bios/keyboard.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "tests/support/door_start.h"

namespace {

void start_machine() {
    pc::MachineConfig cfg;
    cfg.virtual_clock = true;
    cfg.console = pc::ConsoleMode::None;
    pc::boot(cfg);
    door_test::start_door_runtime(true, 30000);  // never runs out: elapsed wraps at a day
    door_set_inactivity(250, 251);
}

void stop_machine() {
    com_close();
    pc::shutdown();
}

std::string full_screen_text() {
    std::string s;
    for (int i = 0; i < 25 * 80; ++i) s.push_back(char('A' + i % 26));
    return s;
}

std::string full_screen_ansi() {
    std::string s = "\x1b[1;1H";
    for (int row = 0; row < 25; ++row) {
        s += door_color_table[1 + row % 15];
        for (int c = 0; c < 80; ++c) s.push_back(char('a' + (row + c) % 26));
    }
    return s;
}

void BM_PutsFullScreen(benchmark::State& state) {
    start_machine();
    std::string text = full_screen_text();
    for (auto _ : state) door_puts(text.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    stop_machine();
}
BENCHMARK(BM_PutsFullScreen);

void BM_PutsAnsiFullScreen(benchmark::State& state) {
    start_machine();
    std::string text = full_screen_ansi();
    for (auto _ : state) door_puts_ansi(text.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    stop_machine();
}
BENCHMARK(BM_PutsAnsiFullScreen);

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void press_key(void*) { pc::keyboard_push(0x1C0D); }

// door_get_key with no key for the given virtual seconds; the counter is
// the process CPU time per virtual second of waiting.
void BM_IdleGetKeyCpuPerVirtualSecond(benchmark::State& state) {
    const uint64_t seconds = uint64_t(state.range(0));
    start_machine();
    double cpu = 0;
    uint64_t waited = 0;
    for (auto _ : state) {
        door_ending = 0;
        pc::schedule_at(pc::now() + seconds * pc::NS_PER_SEC, press_key, nullptr);
        double before = process_cpu_seconds();
        benchmark::DoNotOptimize(door_get_key());
        cpu += process_cpu_seconds() - before;
        waited += seconds;
    }
    state.counters["cpu_us_per_virtual_s"] = waited ? cpu * 1e6 / double(waited) : 0;
    stop_machine();
}
BENCHMARK(BM_IdleGetKeyCpuPerVirtualSecond)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
