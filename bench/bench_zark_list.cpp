// zark.dat with a full list of 100 entries on the virtual PC: the load (the
// lock taken and given back), a save that finds the file as this node left
// it (lock, read and compare, new file flushed, two renames), and a save
// that finds another node's save and merges its change into it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/zark_list.h"
#include "door/core/door_session.h"
#include "door/platform/machine.h"

namespace {

struct Folder {
    std::string dir, back;
    Folder() {
        char tmpl[] = "/tmp/zark_bench_XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : ".";
        back = std::filesystem::current_path();
        if (chdir(dir.c_str()) != 0) std::abort();
        pc::MachineConfig cfg;
        cfg.virtual_clock = true;
        cfg.console = pc::ConsoleMode::None;
        pc::boot(cfg);
        door_session_reset();
    }
    ~Folder() {
        pc::shutdown();
        if (chdir(back.c_str()) != 0) std::abort();
        std::filesystem::remove_all(dir);
    }
};

ZarkEntry numbered_entry(int i) {
    ZarkEntry e;
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.first_name, sizeof e.first_name, "FIRST%03d", i);
    std::snprintf(e.last_name, sizeof e.last_name, "LAST%03d", i);
    std::strcpy(e.alias, "N/A");
    std::snprintf(e.comments[0], sizeof e.comments[0], "COMMENT LINE OF ENTRY %d", i);
    std::strcpy(e.entry_date, "08/22/91");
    return e;
}

std::string full_file() {
    std::string bytes;
    for (int i = 0; i < ZARK_LIST_CAPACITY; i++) {
        ZarkEntry e = numbered_entry(i);
        bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    return bytes;
}

void write_host_file(const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// An edit of entry 50, as the edit screen saves it.
ZarkChange edit_change() {
    ZarkChange c{};
    c.kind = ZARK_CHANGE_EDIT;
    c.index = 50;
    c.before = zark_list.entries[50];
    std::strcpy(zark_list.entries[50].comments[1], "EDITED");
    c.entry = zark_list.entries[50];
    return c;
}

void BM_LoadFullList(benchmark::State& state) {
    Folder folder;
    write_host_file("zark.dat", full_file());
    for (auto _ : state) {
        zark_list_load();
        benchmark::DoNotOptimize(zark_list.entry_count);
    }
    if (zark_list.entry_count != ZARK_LIST_CAPACITY) state.SkipWithError("list not loaded");
}
BENCHMARK(BM_LoadFullList)->Unit(benchmark::kMicrosecond);

void BM_SaveFullList(benchmark::State& state) {
    Folder folder;
    write_host_file("zark.dat", full_file());
    zark_list_load();
    ZarkChange c = edit_change();
    for (auto _ : state)
        if (zark_list_save(c) != ZARK_SAVE_OK) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveFullList)->Unit(benchmark::kMicrosecond);

std::string read_host_file(const std::string& name) {
    std::string bytes;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) std::abort();
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// Before each save another node has changed entry 10 and saved.
void BM_SaveFullListMerged(benchmark::State& state) {
    Folder folder;
    write_host_file("zark.dat", full_file());
    zark_list_load();
    for (auto _ : state) {
        state.PauseTiming();
        std::string other = read_host_file("zark.dat");
        other[10 * ZARK_ENTRY_SIZE + 200] ^= 1;
        write_host_file("zark.dat", other);
        ZarkChange c = edit_change();
        state.ResumeTiming();
        if (zark_list_save(c) != ZARK_SAVE_OK) {
            state.SkipWithError("save failed");
            break;
        }
    }
}
BENCHMARK(BM_SaveFullListMerged)->Unit(benchmark::kMicrosecond);

// What a view pays before it starts when no other node saved: the lock, one
// read of the file and a compare.
void BM_RefreshUnchanged(benchmark::State& state) {
    Folder folder;
    write_host_file("zark.dat", full_file());
    zark_list_load();
    for (auto _ : state)
        if (zark_list_refresh() != ZARK_REFRESH_SAME) state.SkipWithError("list changed");
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMicrosecond);

// Another node edited entry 10's comment before each view, and this node
// holds an unsaved edit of entry 50: the entry found by its fields, the
// edit merged in.
void BM_RefreshAfterAnotherNodesEdit(benchmark::State& state) {
    Folder folder;
    write_host_file("zark.dat", full_file());
    zark_list_load();
    edit_change();
    char mark = 'A';
    for (auto _ : state) {
        state.PauseTiming();
        std::string other = read_host_file("zark.dat");
        other[10 * ZARK_ENTRY_SIZE + offsetof(ZarkEntry, comments)] = mark;
        mark = mark == 'A' ? 'B' : 'A';
        write_host_file("zark.dat", other);
        state.ResumeTiming();
        if (zark_list_refresh() != ZARK_REFRESH_TAKEN) {
            state.SkipWithError("nothing taken in");
            break;
        }
    }
}
BENCHMARK(BM_RefreshAfterAnotherNodesEdit)->Unit(benchmark::kMicrosecond);

}  // namespace
