// zark.dat shared by the nodes of a board. Every node is a process of its
// own on one folder with its own virtual PC, loading, changing and saving
// through the list's functions, so the host's file locks work between them
// as between two nodes: concurrent changes that must all survive, saves
// killed at every DOS call, a file or lock that another process holds, and
// savers and a loader running free.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/bulletins.h"
#include "app/config.h"
#include "app/file_lock.h"
#include "app/zark_list.h"
#include "door/core/door_session.h"
#include "door/platform/bios/video.h"
#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "door/platform/machine.h"
#include "tests/support/scenario.h"

namespace {

// ---- Entries, told apart by their last names ----------------------------

ZarkEntry entry(const std::string& last) {
    ZarkEntry e;
    std::memset(&e, 0, sizeof e);
    std::strcpy(e.first_name, "JOHN");
    std::snprintf(e.last_name, sizeof e.last_name, "%s", last.c_str());
    std::strcpy(e.alias, "N/A");
    std::snprintf(e.comments[0], sizeof e.comments[0], "ENTRY %s", last.c_str());
    std::strcpy(e.entry_date, "08/22/91");
    return e;
}

std::string file_of(const std::vector<std::string>& names) {
    std::string bytes;
    for (const std::string& n : names) {
        ZarkEntry e = entry(n);
        bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    return bytes;
}

// Last names of the whole records; a partial one at the end shows too.
std::vector<std::string> names_in(const std::string& bytes) {
    std::vector<std::string> names;
    size_t at = 0;
    for (; at + ZARK_ENTRY_SIZE <= bytes.size(); at += ZARK_ENTRY_SIZE) {
        ZarkEntry e;
        std::memcpy(&e, bytes.data() + at, sizeof e);
        names.push_back(std::string(e.last_name, strnlen(e.last_name, sizeof e.last_name)));
    }
    if (at != bytes.size()) names.push_back("<partial record>");
    return names;
}

std::vector<std::string> names_in_memory() {
    return names_in(std::string(reinterpret_cast<const char*>(zark_list.entries),
                                size_t(zark_list.entry_count) * ZARK_ENTRY_SIZE));
}

std::vector<std::string> numbered(const char* prefix, int n) {
    std::vector<std::string> names;
    char buf[12];
    for (int i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%s%02d", prefix, i);
        names.push_back(buf);
    }
    return names;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool screen_shows(const char* text) {
    for (int r = 0; r < pc::SCREEN_ROWS; r++) {
        std::string row;
        for (int c = 0; c < pc::SCREEN_COLS; c++) row.push_back(char(pc::video_cell(r, c).ch));
        if (row.find(text) != std::string::npos) return true;
    }
    return false;
}

const char FAILED_TEXT[] = " ERROR: Can't Open File ZARK.DAT";

// ---- The maintenance screens' side of a change ---------------------------

// A change as the screens make it: the list in memory changed first, then
// the save. Sorting is by last name.
enum OpKind {
    OP_ADD,
    OP_SORT_ADD,
    OP_EDIT,
    OP_DELETE
};
struct Op {
    OpKind kind;
    int index;         // EDIT, DELETE: the slot
    const char* name;  // ADD, SORT_ADD: the new entry; EDIT: the new last name
};

ZarkSaveResult change_and_save(const Op& op) {
    ZarkChange c{};
    switch (op.kind) {
    case OP_SORT_ADD:
        std::sort(zark_list.entries, zark_list.entries + zark_list.entry_count,
                  [](const ZarkEntry& a, const ZarkEntry& b) {
                      return std::strncmp(a.last_name, b.last_name, sizeof a.last_name) < 0;
                  });
        [[fallthrough]];
    case OP_ADD:
        c.kind = ZARK_CHANGE_ADD;
        c.entry = entry(op.name);
        zark_list.entries[zark_list.entry_count++] = c.entry;
        break;
    case OP_EDIT:
        c.kind = ZARK_CHANGE_EDIT;
        c.index = int16_t(op.index);
        c.before = zark_list.entries[op.index];
        std::snprintf(zark_list.entries[op.index].last_name, sizeof c.entry.last_name, "%s",
                      op.name);
        c.entry = zark_list.entries[op.index];
        break;
    case OP_DELETE:
        c.kind = ZARK_CHANGE_DELETE;
        c.index = int16_t(op.index);
        c.entry = zark_list.entries[op.index];
        std::memmove(&zark_list.entries[op.index], &zark_list.entries[op.index + 1],
                     size_t(zark_list.entry_count - op.index - 1) * ZARK_ENTRY_SIZE);
        zark_list.entry_count--;
        break;
    }
    return zark_list_save(c);
}

// ---- Nodes: forked processes that run steps sent to them -----------------

using Step = int (*)();

struct Node {
    pid_t pid = -1;
    int to = -1, from = -1;
};

// Set before a node starts; each node reads its own copy.
int node_index = 0;
bool node_host_clock = false;
Op node_op[2];
// Sent with each step.
long node_arg = 0;

struct Message {
    Step step;
    long arg;
};

void boot_node(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    setenv("DOORPC_DRIVE_C", dir.c_str(), 1);
    pc::MachineConfig cfg;
    // Free-running nodes wait for each other's locks in host time, sped up
    // so that a retry for the lock costs about a millisecond.
    cfg.virtual_clock = !node_host_clock;
    cfg.time_scale = 40;
    cfg.console = pc::ConsoleMode::None;
    pc::boot(cfg);
    door_session_reset();
    door_session.screen_display = 1;
}

Node start_node(const std::string& dir, int index) {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(to[1]);
        close(from[0]);
        node_index = index;
        boot_node(dir);
        Message m{};
        while (read(to[0], &m, sizeof m) == sizeof m && m.step != nullptr) {
            node_arg = m.arg;
            int result = m.step();
            if (write(from[1], &result, sizeof result) != sizeof result) break;
        }
        _exit(0);  // no exit handlers: they belong to the test program
    }
    close(to[0]);
    close(from[1]);
    return Node{pid, to[1], from[0]};
}

void send(Node& n, Step step, long arg = 0) {
    Message m{step, arg};
    if (write(n.to, &m, sizeof m) != sizeof m) ADD_FAILURE() << "node gone";
}

// The step's result, or -1 when the node died first.
int reply(Node& n) {
    int result = -1;
    if (read(n.from, &result, sizeof result) != sizeof result) return -1;
    return result;
}

int run(Node& n, Step step, long arg = 0) {
    send(n, step, arg);
    return reply(n);
}

void stop(Node& n) {
    if (n.pid < 0) return;
    Message none{nullptr, 0};
    if (write(n.to, &none, sizeof none) < 0) {
    }
    close(n.to);
    close(n.from);
    int status = 0;
    waitpid(n.pid, &status, 0);
    n = Node{};
}

struct ZarkNodes : ::testing::Test {
    std::string dir;
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zark_nodes_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        node_host_clock = false;
        // A killed node's pipe must not kill the test program.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string file(const std::string& name) const { return scenario::read_file(path(name)); }
    void put(const std::string& name, const std::string& bytes) const {
        scenario::write_file(path(name), bytes);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

int find_name(const std::string& name) {
    std::vector<std::string> names = names_in_memory();
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : int(it - names.begin());
}

int load_step() {
    zark_list_load();
    return zark_list_is_loaded() ? zark_list.entry_count : -1;
}

int change_step() { return change_and_save(node_op[node_index]); }

int virtual_ms_step() { return int(pc::now() / pc::NS_PER_MS); }

int memory_is_file_step() {
    return names_in(scenario::read_file("zark.dat")) == names_in_memory() ? 1 : 0;
}

// ---- Concurrent changes --------------------------------------------------

// Both nodes load, then the first saves its change and the second its own:
// the second finds the first's save on disk and applies its change to it.
TEST_F(ZarkNodes, EveryChangeOfTwoNodesSurvives) {
    struct Case {
        const char* name;
        std::vector<std::string> file;
        Op first, second;
        ZarkSaveResult second_result;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> abcde{"A", "B", "C", "D", "E"}, abc{"A", "B", "C"};
    const Case cases[] = {
        {"both add",
         abc,
         {OP_ADD, 0, "X"},
         {OP_ADD, 0, "Y"},
         ZARK_SAVE_OK,
         {"A", "B", "C", "X", "Y"}},
        {"edit 2, then delete 4",
         abcde,
         {OP_EDIT, 1, "B2"},
         {OP_DELETE, 3, ""},
         ZARK_SAVE_OK,
         {"A", "B2", "C", "E"}},
        {"delete 4, then edit 2",
         abcde,
         {OP_DELETE, 3, ""},
         {OP_EDIT, 1, "B2"},
         ZARK_SAVE_OK,
         {"A", "B2", "C", "E"}},
        // The sorted order was saved with the first add; the second node's
        // add goes behind it.
        {"sort and add, then add",
         {"C", "A", "B"},
         {OP_SORT_ADD, 0, "Y"},
         {OP_ADD, 0, "X"},
         ZARK_SAVE_OK,
         {"A", "B", "C", "Y", "X"}},
        // The sort was this node's view only; the file's order wins.
        {"add, then sort and add",
         {"C", "A", "B"},
         {OP_ADD, 0, "X"},
         {OP_SORT_ADD, 0, "Y"},
         ZARK_SAVE_OK,
         {"C", "A", "B", "X", "Y"}},
        {"edit of an entry the other deleted is kept",
         abc,
         {OP_DELETE, 1, ""},
         {OP_EDIT, 1, "B2"},
         ZARK_SAVE_OK,
         {"A", "C", "B2"}},
        {"delete of an entry already deleted removes nothing else",
         abc,
         {OP_DELETE, 1, ""},
         {OP_DELETE, 1, ""},
         ZARK_SAVE_OK,
         {"A", "C"}},
        // Both changed the same field of one entry: the later save wins.
        {"edit of an entry the other edited stays one entry",
         abc,
         {OP_EDIT, 0, "A1"},
         {OP_EDIT, 0, "A2"},
         ZARK_SAVE_OK,
         {"A2", "B", "C"}},
        {"add to a list the other filled",
         numbered("E", 99),
         {OP_ADD, 0, "X"},
         {OP_ADD, 0, "Y"},
         ZARK_SAVE_FULL,
         numbered("E", 99) + std::vector<std::string>{"X"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        put("zark.dat", file_of(c.file));
        node_op[0] = c.first;
        node_op[1] = c.second;
        Node first = start_node(dir, 0), second = start_node(dir, 1);
        EXPECT_EQ(run(first, load_step), int(c.file.size())) << c.name;
        EXPECT_EQ(run(second, load_step), int(c.file.size())) << c.name;
        EXPECT_EQ(run(first, change_step), ZARK_SAVE_OK) << c.name;
        EXPECT_EQ(run(second, change_step), c.second_result) << c.name;
        // A merged list is the one in memory, so the numbers the caller
        // sees next are the file's.
        if (c.second_result == ZARK_SAVE_OK) {
            EXPECT_EQ(run(second, memory_is_file_step), 1) << c.name;
        }
        stop(first);
        stop(second);
        EXPECT_EQ(names_in(file("zark.dat")), c.expected) << c.name;
    }
}

// ---- Changes matched by what each node last saw --------------------------

// One step of a sequence, run on one of two nodes; edits and deletes find
// their entry in the node's memory by its last name.
enum SeqKind {
    SEQ_LOAD,
    SEQ_ADD,
    SEQ_EDIT,          // saved
    SEQ_EDIT_UNSAVED,  // "N" at the save question: memory only
    SEQ_DELETE,
    SEQ_REFRESH,  // other nodes' saves taken in, nothing written
    SEQ_SORT,     // by last name, in memory
};
struct SeqOp {
    int node;
    SeqKind kind;
    const char* name;
    const char* new_name = "";  // EDIT, EDIT_UNSAVED
};

std::vector<SeqOp> seq_ops;  // set before the nodes start

// The save's result; -1 for a load; -2 when the entry is not in memory.
int seq_step() {
    const SeqOp& op = seq_ops[size_t(node_arg)];
    if (op.kind == SEQ_LOAD) {
        zark_list_load();
        return -1;
    }
    if (op.kind == SEQ_ADD) return change_and_save(Op{OP_ADD, 0, op.name});
    if (op.kind == SEQ_REFRESH) return zark_list_refresh() == ZARK_REFRESH_FAILED ? -3 : -1;
    if (op.kind == SEQ_SORT) {
        for (int i = 0; i < zark_list.entry_count - 1; i++)
            for (int j = i + 1; j < zark_list.entry_count; j++)
                if (std::strncmp(zark_list.entries[i].last_name, zark_list.entries[j].last_name,
                                 sizeof zark_list.entries[i].last_name) > 0)
                    zark_list_swap(i, j);
        return -1;
    }
    int at = find_name(op.name);
    if (at < 0) return -2;
    if (op.kind == SEQ_DELETE) {
        ZarkEntry gone = zark_list.entries[at];
        int result = change_and_save(Op{OP_DELETE, at, ""});
        if (result != ZARK_SAVE_OK) {  // put back, as the delete screen does
            std::memmove(&zark_list.entries[at + 1], &zark_list.entries[at],
                         size_t(zark_list.entry_count - at) * ZARK_ENTRY_SIZE);
            zark_list.entries[at] = gone;
            zark_list.entry_count++;
        }
        return result;
    }
    if (op.kind == SEQ_EDIT) return change_and_save(Op{OP_EDIT, at, op.new_name});
    std::snprintf(zark_list.entries[at].last_name, sizeof zark_list.entries[at].last_name, "%s",
                  op.new_name);
    return -1;
}

int memory_names_step() {
    std::string names;
    for (const std::string& n : names_in_memory()) names += n + " ";
    scenario::write_file("memory.out", names);
    return 0;
}

// The sequences seen on a board, and their mirror images (the other node's
// save after this node's change instead of before it): an edit answered
// with no, another node's save, then a delete, an edit or an add. No entry
// deleted comes back, no edited one stays beside its new bytes, and the
// unsaved edit is neither lost nor written before a save of this node.
TEST_F(ZarkNodes, ChangesAreMatchedByWhatTheNodeLastSaw) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<SeqOp> ops;
        Names file;      // zark.dat at the end
        Names memory_1;  // node 1's list at the end
    };
    const std::vector<SeqOp> unsaved_edit{
        {0, SEQ_LOAD, ""},
        {1, SEQ_LOAD, ""},
        {0, SEQ_ADD, "E"},
        {0, SEQ_EDIT_UNSAVED, "E", "E2"},
    };
    auto then = [&](std::vector<SeqOp> more) {
        std::vector<SeqOp> ops = unsaved_edit;
        ops.insert(ops.end(), more.begin(), more.end());
        return ops;
    };
    const Case cases[] = {
        {"unsaved edit, other adds, delete",
         then({{1, SEQ_ADD, "F"}, {0, SEQ_DELETE, "E2"}}),
         {"A", "B", "C", "F"},
         {"A", "B", "C", "F"}},
        {"unsaved edit, other adds, edit again",
         then({{1, SEQ_ADD, "F"}, {0, SEQ_EDIT, "E2", "E3"}}),
         {"A", "B", "C", "E3", "F"},
         {"A", "B", "C", "E3", "F"}},
        {"unsaved edit, other adds, add",
         then({{1, SEQ_ADD, "F"}, {0, SEQ_ADD, "G"}}),
         {"A", "B", "C", "E2", "F", "G"},
         {"A", "B", "C", "E2", "F", "G"}},
        {"unsaved edit, other adds, nothing more",
         then({{1, SEQ_ADD, "F"}}),
         {"A", "B", "C", "E", "F"},
         {"A", "B", "C", "E2"}},
        // The mirror images: node 2 saw E, and saves after node 1's change.
        {"mirror: unsaved edit, delete, other adds",
         then({{1, SEQ_LOAD, ""}, {0, SEQ_DELETE, "E2"}, {1, SEQ_ADD, "F"}}),
         {"A", "B", "C", "F"},
         {"A", "B", "C"}},
        {"mirror: unsaved edit, edit again, other adds",
         then({{1, SEQ_LOAD, ""}, {0, SEQ_EDIT, "E2", "E3"}, {1, SEQ_ADD, "F"}}),
         {"A", "B", "C", "E3", "F"},
         {"A", "B", "C", "E3"}},
        {"mirror: unsaved edit, add, other adds",
         then({{1, SEQ_LOAD, ""}, {0, SEQ_ADD, "G"}, {1, SEQ_ADD, "F"}}),
         {"A", "B", "C", "E2", "G", "F"},
         {"A", "B", "C", "E2", "G"}},
        {"mirror: other deletes what node 1 edits, unsaved, then node 1 adds",
         then({{1, SEQ_LOAD, ""}, {1, SEQ_DELETE, "E"}, {0, SEQ_ADD, "G"}}),
         {"A", "B", "C", "E2", "G"},
         {"A", "B", "C", "E2", "G"}},
        {"other edits what node 1 deleted",
         {{0, SEQ_LOAD, ""},
          {1, SEQ_LOAD, ""},
          {1, SEQ_EDIT_UNSAVED, "B", "B2"},
          {0, SEQ_DELETE, "B"},
          {1, SEQ_ADD, "F"}},
         {"A", "C", "B2", "F"},
         {"A", "C"}},
        // Taking the other's saves in before a view: this node's order and
        // its unsaved edits stay, what the other deleted goes, and what it
        // added comes behind; nothing is written until this node saves.
        {"refresh keeps the sort and takes the other's add",
         {{0, SEQ_LOAD, ""},
          {1, SEQ_LOAD, ""},
          {0, SEQ_EDIT_UNSAVED, "A", "Z"},
          {0, SEQ_SORT, ""},
          {1, SEQ_ADD, "F"},
          {0, SEQ_REFRESH, ""}},
         {"A", "B", "C", "F"},
         {"B", "C", "Z", "F"}},
        {"refresh drops the other's delete, keeps an edit of it for the next save",
         {{0, SEQ_LOAD, ""},
          {1, SEQ_LOAD, ""},
          {0, SEQ_EDIT_UNSAVED, "B", "B2"},
          {1, SEQ_DELETE, "B"},
          {1, SEQ_DELETE, "C"},
          {0, SEQ_REFRESH, ""},
          {0, SEQ_ADD, "G"}},
         {"A", "B2", "G"},
         {"A", "B2", "G"}},
        {"an edit kept by a refresh moves with its record in a sort",
         {{0, SEQ_LOAD, ""},
          {1, SEQ_LOAD, ""},
          {0, SEQ_EDIT_UNSAVED, "C", "AA"},
          {1, SEQ_DELETE, "C"},
          {0, SEQ_REFRESH, ""},
          {0, SEQ_SORT, ""},
          {0, SEQ_EDIT_UNSAVED, "B", "B2"},
          {1, SEQ_EDIT, "A", "A1"},
          {0, SEQ_ADD, "X"}},
         {"A1", "B2", "AA", "X"},
         {"A1", "B2", "AA", "X"}},
        {"unsaved edit, both delete",
         {{0, SEQ_LOAD, ""},
          {1, SEQ_LOAD, ""},
          {0, SEQ_EDIT_UNSAVED, "A", "Z"},
          {1, SEQ_DELETE, "C"},
          {0, SEQ_DELETE, "B"}},
         {"Z"},
         {"Z"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        put("zark.dat", file_of({"A", "B", "C"}));
        seq_ops = c.ops;
        Node nodes[2] = {start_node(dir, 0), start_node(dir, 1)};
        for (size_t i = 0; i < c.ops.size(); i++) {
            int result = run(nodes[c.ops[i].node], seq_step, long(i));
            SeqKind k = c.ops[i].kind;
            if (k == SEQ_LOAD || k == SEQ_EDIT_UNSAVED || k == SEQ_REFRESH || k == SEQ_SORT) {
                EXPECT_EQ(result, -1) << c.name << ", step " << i;
            } else {
                EXPECT_EQ(result, ZARK_SAVE_OK) << c.name << ", step " << i;
            }
        }
        run(nodes[0], memory_names_step);
        for (Node& n : nodes) stop(n);
        EXPECT_EQ(names_in(file("zark.dat")), c.file) << c.name;
        std::string memory;
        for (const std::string& n : c.memory_1) memory += n + " ";
        EXPECT_EQ(file("memory.out"), memory) << c.name;
    }
}

// ---- One entry edited in two places -------------------------------------

// Steps on one of two nodes; edits find their entry in the node's memory
// by its last name and set one field (a ZARK_FIELDS index).
enum FieldOpKind {
    FIELD_LOAD,
    FIELD_SET,   // in memory only, as an edit answered with no
    FIELD_SAVE,  // the field set, then the edit saved
    FIELD_DELETE,
};
struct FieldOp {
    int node;
    FieldOpKind kind;
    const char* last = "";
    int field = 0;
    const char* value = "";
};

std::vector<FieldOp> field_ops;  // set before the nodes start

void set_field(ZarkEntry& e, int field, const char* value) {
    const ZarkField& f = ZARK_FIELDS[field];
    char* at = reinterpret_cast<char*>(&e) + f.offset;
    std::memset(at, 0, f.width);
    std::snprintf(at, f.width, "%s", value);
}

std::string field(const ZarkEntry& e, int i) {
    char text[72];
    return zark_field_text(e, ZARK_FIELDS[i], text);
}

int field_step() {
    const FieldOp& op = field_ops[size_t(node_arg)];
    if (op.kind == FIELD_LOAD) {
        zark_list_load();
        return ZARK_SAVE_OK;
    }
    int at = find_name(op.last);
    if (at < 0) return -2;
    if (op.kind == FIELD_DELETE) return change_and_save(Op{OP_DELETE, at, ""});
    set_field(zark_list.entries[at], op.field, op.value);
    if (op.kind == FIELD_SET) return ZARK_SAVE_OK;
    ZarkChange c{};
    c.kind = ZARK_CHANGE_EDIT;
    c.index = int16_t(at);
    c.entry = zark_list.entries[at];
    return zark_list_save(c);
}

// The last save's report as "KIND number both-bits" per change.
int report_step() {
    const ZarkSaveReport& r = zark_list_last_save();
    std::string out;
    const char* kinds[] = {"add", "edit", "delete"};
    for (int i = 0; i < r.count; i++)
        out += std::string(kinds[r.changes[i].kind]) + " " + std::to_string(r.changes[i].number) +
               " " + std::to_string(r.changes[i].both_changed) + ";";
    scenario::write_file("report.out", out);
    return 0;
}

constexpr int COMMENT1 = 8, COMMENT2 = 9, COMMENT3 = 10, FIRST = 0, LAST = 1;

// The door's caller has entry C open while another program saves its own
// change of C (after a delete that renumbered it): one entry with both
// changes, a field both changed takes the later save and the report says
// so; entries of one caller and day are told apart, and an entry renamed
// in both names is another person, so the edit is kept as its own entry.
TEST_F(ZarkNodes, TheSameEntryEditedInTwoPlacesStaysOneEntry) {
    struct Case {
        const char* name;
        std::vector<FieldOp> other;  // node 0's steps after both loaded
        std::vector<FieldOp> mine;   // node 1's, its last one a save
        std::vector<std::string> names;
        std::map<std::string, std::vector<std::pair<int, std::string>>> fields;
        std::string report;  // node 1's last save
    };
    const Case cases[] = {
        {"renumbered and edited elsewhere",
         {{0, FIELD_DELETE, "A"}, {0, FIELD_SAVE, "C", COMMENT2, "OTHER"}},
         {{1, FIELD_SAVE, "C", COMMENT1, "MINE"}},
         {"B", "C", "D"},
         {{"C", {{COMMENT1, "MINE"}, {COMMENT2, "OTHER"}}}},
         "edit 2 0;"},
        {"one field changed on both sides",
         {{0, FIELD_SAVE, "C", COMMENT1, "THEIRS"}, {0, FIELD_SAVE, "C", COMMENT3, "KEPT"}},
         {{1, FIELD_SET, "C", COMMENT2, "UNSAVED"}, {1, FIELD_SAVE, "C", COMMENT1, "MINE"}},
         {"A", "B", "C", "D"},
         {{"C", {{COMMENT1, "MINE"}, {COMMENT2, "UNSAVED"}, {COMMENT3, "KEPT"}}}},
         "edit 3 " + std::to_string(1 << COMMENT1) + ";"},
        {"two entries of one caller and day",
         {{0, FIELD_SAVE, "B", COMMENT2, "FOR B"}, {0, FIELD_SAVE, "C", COMMENT2, "FOR C"}},
         {{1, FIELD_SAVE, "C", COMMENT3, "MINE"}},
         {"A", "B", "C", "D"},
         {{"B", {{COMMENT2, "FOR B"}, {COMMENT3, ""}}},
          {"C", {{COMMENT2, "FOR C"}, {COMMENT3, "MINE"}}}},
         "edit 3 0;"},
        {"renamed elsewhere in both names",
         {{0, FIELD_SET, "C", FIRST, "JANE"}, {0, FIELD_SAVE, "C", LAST, "CX"}},
         {{1, FIELD_SAVE, "C", COMMENT1, "MINE"}},
         {"A", "B", "CX", "D", "C"},
         {{"C", {{COMMENT1, "MINE"}}}, {"CX", {{COMMENT1, "ENTRY C"}}}},
         "add 5 0;"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        put("zark.dat", file_of({"A", "B", "C", "D"}));
        field_ops = {{0, FIELD_LOAD}, {1, FIELD_LOAD}};
        field_ops.insert(field_ops.end(), c.other.begin(), c.other.end());
        field_ops.insert(field_ops.end(), c.mine.begin(), c.mine.end());
        Node nodes[2] = {start_node(dir, 0), start_node(dir, 1)};
        for (size_t i = 0; i < field_ops.size(); i++)
            EXPECT_EQ(run(nodes[field_ops[i].node], field_step, long(i)), ZARK_SAVE_OK)
                << c.name << ", step " << i;
        run(nodes[1], report_step);
        EXPECT_EQ(run(nodes[1], memory_is_file_step), 1) << c.name;
        for (Node& n : nodes) stop(n);
        std::string bytes = file("zark.dat");
        EXPECT_EQ(names_in(bytes), c.names) << c.name;
        for (const auto& [last, values] : c.fields) {
            std::vector<std::string> names = names_in(bytes);
            size_t at = size_t(std::find(names.begin(), names.end(), last) - names.begin());
            ASSERT_LT(at, names.size()) << c.name;
            ZarkEntry e;
            std::memcpy(&e, bytes.data() + at * ZARK_ENTRY_SIZE, sizeof e);
            for (const auto& [i, value] : values)
                EXPECT_EQ(field(e, i), value)
                    << c.name << ", " << last << " " << ZARK_FIELDS[i].name;
        }
        EXPECT_EQ(file("report.out"), c.report) << c.name;
    }
}

// ---- Saves stopped at any point ------------------------------------------

// A save is stopped before its DOS call number node_arg as a killed node
// stops: nothing more of it runs, and its handles close (which drops its
// host locks, as the death of the process does). Nothing the save's frames
// hold needs destroying, so a long jump out of the DOS call is that stop.
pc::IntHandler real_dos = nullptr;
long dos_calls = 0;
long stop_at = -1;
std::jmp_buf stopped;

void dos_until_stopped(pc::Regs& r) {
    if (dos_calls == stop_at) std::longjmp(stopped, 1);
    dos_calls++;
    real_dos(r);
}

// The node's change (an add) with the save stopped at call node_arg
// (never when it is -1): the save's result, or -1 when it was stopped.
int stopped_save_step() {
    real_dos = pc::vector(0x21);
    pc::set_vector(0x21, dos_until_stopped);
    dos_calls = 0;
    stop_at = node_arg;
    int result = -1;
    if (setjmp(stopped) == 0)
        result = change_and_save(node_op[node_index]);
    else
        pc::dos_reset();
    pc::set_vector(0x21, real_dos);
    return result;
}

int dos_calls_step() { return int(dos_calls); }

// Which of the lists the two saves may leave the load found: bit 0 set
// when it holds X, bit 1 when it holds Y; -1 for anything else. The check
// ends with a save of its own, which must clean up after both.
int check_step() {
    zark_list_load();
    if (!zark_list_is_loaded()) return -1;
    std::vector<std::string> names = names_in_memory(), base{"A", "B", "C"};
    int found = -1;
    for (int outcome = 0; outcome < 4; outcome++) {
        std::vector<std::string> expected = base;
        if (outcome & 1) expected.push_back("X");
        if (outcome & 2) expected.push_back("Y");
        if (names == expected) found = outcome;
    }
    if (found < 0) return -1;
    if (change_and_save(Op{OP_ADD, 0, "Z"}) != ZARK_SAVE_OK) return -2;
    return found;
}

// Two successive saves, each stopped before any one of its DOS calls (or
// not at all): the next load finds a whole list, old or new, a save that
// reported success is in it, and the sysop's ZARK.BAK is never touched.
// A zark.dat with a second name is written in place, and both names go
// on seeing the same whole list.
TEST_F(ZarkNodes, SavesStoppedAtAnyTwoPointsLeaveAWholeList) {
    const std::string sysop_backup = file_of({"MY", "OWN", "COPY"});
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "zark.dat hard-linked: written in place" : "zark.dat replaced");
        auto fresh_folder = [&] {
            for (const std::string& f : files()) std::filesystem::remove_all(path(f));
            put("zark.dat", file_of({"A", "B", "C"}));
            put("ZARK.BAK", sysop_backup);
            if (linked) std::filesystem::create_hard_link(path("zark.dat"), path("other.dat"));
        };
        std::vector<std::string> expected_files{"ZARK.BAK", "zark$lck.$$$", "zark.dat"};
        if (linked) expected_files.insert(expected_files.begin() + 1, "other.dat");
        node_op[0] = Op{OP_ADD, 0, "X"};
        node_op[1] = Op{OP_ADD, 0, "Y"};
        Node first = start_node(dir, 0), second = start_node(dir, 1), checker = start_node(dir, 0);

        // How many DOS calls a whole save makes.
        fresh_folder();
        run(first, load_step);
        ASSERT_EQ(run(first, stopped_save_step, -1), ZARK_SAVE_OK);
        const long calls = run(first, dos_calls_step);
        ASSERT_GT(calls, 5);

        for (long first_stop = 0; first_stop <= calls; first_stop++) {
            for (long second_stop = 0; second_stop <= calls; second_stop++) {
                fresh_folder();
                // The second node loaded before the first saved: it merges
                // whenever the first save got through.
                run(first, load_step);
                run(second, load_step);
                int first_result = run(first, stopped_save_step, first_stop);
                int second_result = run(second, stopped_save_step, second_stop);
                int found = run(checker, check_step);
                std::string where = "stopped at calls " + std::to_string(first_stop) + " and " +
                                    std::to_string(second_stop);
                ASSERT_GE(found, 0) << where;
                EXPECT_EQ(first_result, first_stop < calls ? -1 : int(ZARK_SAVE_OK)) << where;
                if (first_result == ZARK_SAVE_OK) {
                    EXPECT_TRUE(found & 1) << where;
                }
                if (second_result == ZARK_SAVE_OK) {
                    EXPECT_TRUE(found & 2) << where;
                }
                EXPECT_EQ(file("ZARK.BAK"), sysop_backup) << where;
                EXPECT_EQ(files(), expected_files) << where;
                if (linked) {
                    EXPECT_EQ(file("other.dat"), file("zark.dat")) << where;
                }
            }
        }
        stop(first);
        stop(second);
        stop(checker);
    }
}

// A node really killed in the middle of its save (here as its new list is
// to take zark.dat's place) takes its lock with it: the next node's save
// gets the lock and finds the list.
int killed_save_step() {
    real_dos = pc::vector(0x21);
    pc::set_vector(0x21, [](pc::Regs& r) {
        if (r.ah() == 0xE1 && std::string(static_cast<const char*>(r.ptr2)) == ZARK_DATA_FILE)
            _exit(0);
        real_dos(r);
    });
    return change_and_save(node_op[node_index]);
}

TEST_F(ZarkNodes, AKilledSaveLeavesNoLockBehind) {
    put("zark.dat", file_of({"A", "B", "C"}));
    node_op[0] = Op{OP_ADD, 0, "X"};
    node_op[1] = Op{OP_ADD, 0, "Y"};
    Node killed = start_node(dir, 0), next = start_node(dir, 1);
    run(next, load_step);
    EXPECT_EQ(run(killed, load_step), 3);
    EXPECT_EQ(run(killed, killed_save_step), -1);
    stop(killed);  // until it is reaped, its descriptors may still be closing
    EXPECT_EQ(names_in(file("zark.dat")), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(run(next, change_step), ZARK_SAVE_OK);
    EXPECT_EQ(run(next, virtual_ms_step), 0) << "waited for a lock nobody held";
    stop(next);
    EXPECT_EQ(names_in(file("zark.dat")), (std::vector<std::string>{"A", "B", "C", "Y"}));
}

// ---- A lock file removed during a save -----------------------------------

// The node's change, saved with a pause at the first DOS call of function
// node_arg: there the lock file is deleted (as a clean-up of odd names
// would), "paused" is made, and the save goes on once "resume" is there.
int paused_save_step() {
    real_dos = pc::vector(0x21);
    pc::set_vector(0x21, [](pc::Regs& r) {
        static bool paused = false;
        if (!paused && r.ah() == node_arg) {
            paused = true;
            unlink(ZARK_LOCK_FILE);
            scenario::write_file("paused", "");
            while (access("resume", F_OK) != 0) usleep(1000);
        }
        real_dos(r);
    });
    int result = change_and_save(node_op[node_index]);
    pc::set_vector(0x21, real_dos);
    return result;
}

// Node 1's save loses its lock file at a point of its save, node 2 makes a
// new one and saves while node 1 still holds the old: each reports what
// happened to its change, and every change reported saved is in zark.dat.
TEST_F(ZarkNodes, ALockFileRemovedDuringASaveLosesNothing) {
    struct Case {
        const char* name;
        long function;
    };
    const Case cases[] = {
        {"as it reads zark.dat", 0x3F},
        {"as it writes the new list", 0x40},
        {"as the new list takes zark.dat's place", 0xE1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        put("zark.dat", file_of({"A", "B", "C"}));
        node_op[0] = Op{OP_ADD, 0, "X"};
        node_op[1] = Op{OP_ADD, 0, "Y"};
        Node first = start_node(dir, 0), second = start_node(dir, 1);
        run(first, load_step);
        run(second, load_step);
        send(first, paused_save_step, c.function);
        for (int i = 0; i < 5000 && !std::filesystem::exists(path("paused")); i++) usleep(1000);
        ASSERT_TRUE(std::filesystem::exists(path("paused"))) << c.name;
        int second_result = run(second, change_step);
        put("resume", "");
        int first_result = reply(first);
        stop(first);
        stop(second);
        std::vector<std::string> names = names_in(file("zark.dat"));
        auto holds = [&](const char* n) {
            return std::count(names.begin(), names.end(), std::string(n));
        };
        EXPECT_EQ(holds("X"), first_result == ZARK_SAVE_OK ? 1 : 0) << c.name;
        EXPECT_EQ(holds("Y"), second_result == ZARK_SAVE_OK ? 1 : 0) << c.name;
        // Neither had to fail: the one that lost its lock starts over.
        EXPECT_EQ(first_result, ZARK_SAVE_OK) << c.name;
        EXPECT_EQ(second_result, ZARK_SAVE_OK) << c.name;
        EXPECT_EQ(names.size(), 5u) << c.name;
    }
}

// ---- The lock's second look ---------------------------------------------

// In a node: waits up to five seconds for a file another node makes.
bool wait_for(const char* name) {
    for (int i = 0; i < 5000; i++) {
        if (access(name, F_OK) == 0) return true;
        usleep(1000);
    }
    return false;
}

// Calls `act` once, right after the node's first successful open (3Dh) of
// `name`, before whoever opened it looks at what it opened.
const char* after_open_name = nullptr;
void (*after_open_act)() = nullptr;
void after_open_hook(pc::Regs& r) {
    uint8_t function = r.ah();  // AX holds the handle after the call
    real_dos(r);
    if (function != 0x3D || r.carry || after_open_name == nullptr ||
        std::strcmp(static_cast<const char*>(r.ptr), after_open_name) != 0)
        return;
    after_open_name = nullptr;
    pc::set_vector(0x21, real_dos);  // what the act does goes straight through
    after_open_act();
}

void hook_after_open(const char* name, void (*act)()) {
    real_dos = pc::vector(0x21);
    after_open_name = name;
    after_open_act = act;
    pc::set_vector(0x21, after_open_hook);
}

// Between file_lock_try's open and its check, the lock's name is deleted
// and made anew, and the new file held as another node holds its lock:
// the file opened first is no lock any more. 0 when the try does not
// report it held and the lock is had once the other holder lets go.
uint16_t other_holder = 0;
int lock_name_swapped_step() {
    hook_after_open(ZARK_LOCK_FILE, [] {
        unlink(ZARK_LOCK_FILE);
        uint16_t made = 0;
        if (pc::dos_create_new(ZARK_LOCK_FILE, &made) == 0) pc::dos_close(made);
        pc::dos_open(ZARK_LOCK_FILE, pc::DOS_READ_WRITE | pc::DOS_DENY_ALL, &other_holder);
    });
    uint16_t lock = 0;
    int rc = file_lock_try(ZARK_LOCK_FILE, &lock);
    pc::set_vector(0x21, real_dos);
    if (rc == 0) return 1;
    if (rc != pc::DOS_ERR_SHARING_VIOLATION) return 2;
    pc::dos_close(other_holder);
    if (file_lock_try(ZARK_LOCK_FILE, &lock) != 0 || !file_lock_held(ZARK_LOCK_FILE, lock))
        return 3;
    file_lock_drop(lock);
    return 0;
}

TEST_F(ZarkNodes, ALockWhoseNameWasMadeAnewAtItsOpenIsNotHeld) {
    Node node = start_node(dir, 0);
    EXPECT_EQ(run(node, lock_name_swapped_step), 0);
    stop(node);
}

// The bulletins' quit, with the plain bulletin's lock made anew as above,
// by another node writing the bulletins at that moment: node 1 opens the
// lock file, which loses its name; node 2 makes the name anew, takes that
// lock and waits inside it while node 1 goes on. Node 1 must not come in
// to write the bulletin while node 2 is there.
const char BULLETIN_LOCK[] = "BLT$ZLCK";
const char BULLETIN_TEMP[] = "BLT$ZNEW";

void bulletin_settings() {
    std::strcpy(zark_settings.bulletin_path, "BLT");
    std::strcpy(zark_settings.bulletin_ansi_path, "BLTg");
}

// At the node's making of the plain bulletin's new file, which only the
// lock's holder makes.
void (*at_bulletin_temp)() = nullptr;
void bulletin_temp_hook(pc::Regs& r) {
    if (r.ah() == 0xE1 && r.al() == 2 && at_bulletin_temp != nullptr &&
        std::strcmp(static_cast<const char*>(r.ptr), BULLETIN_TEMP) == 0) {
        void (*act)() = at_bulletin_temp;
        at_bulletin_temp = nullptr;
        act();
    }
    after_open_hook(r);
}

int inside_bulletin_lock_step() {
    bulletin_settings();
    real_dos = pc::vector(0x21);
    at_bulletin_temp = [] {
        scenario::write_file("inside", "");
        wait_for("leave");
    };
    pc::set_vector(0x21, bulletin_temp_hook);
    write_bulletins();
    pc::set_vector(0x21, real_dos);
    return 0;
}

// 1 when node 1 came to write the bulletin while node 2 held the lock.
bool both_inside = false;
int bulletin_lock_swapped_step() {
    bulletin_settings();
    both_inside = false;
    hook_after_open(BULLETIN_LOCK, [] {
        unlink(BULLETIN_LOCK);
        scenario::write_file("swapped", "");
        wait_for("inside");
        pc::set_vector(0x21, bulletin_temp_hook);
    });
    at_bulletin_temp = [] { both_inside = access("leave", F_OK) != 0; };
    pc::set_vector(0x21, bulletin_temp_hook);
    write_bulletins();
    pc::set_vector(0x21, real_dos);
    return both_inside ? 1 : 0;
}

TEST_F(ZarkNodes, TwoNodesWritingTheBulletinsNeverBothHoldTheirLock) {
    Node first = start_node(dir, 0), second = start_node(dir, 1);
    send(first, bulletin_lock_swapped_step);
    for (int i = 0; i < 5000 && !std::filesystem::exists(path("swapped")); i++) usleep(1000);
    ASSERT_TRUE(std::filesystem::exists(path("swapped")));
    send(second, inside_bulletin_lock_step);
    EXPECT_EQ(reply(first), 0) << "both nodes held the bulletin's lock";
    put("leave", "");
    EXPECT_EQ(reply(second), 0);
    stop(first);
    stop(second);
    EXPECT_NE(file("BLT").find("T h e   Z a r k"), std::string::npos);
}

// ---- A reader outside the door --------------------------------------------

int many_saves_step() {
    for (int round = 0; round < 200; round++) {
        char name[12];
        std::snprintf(name, sizeof name, "R%03d", round);
        if (change_and_save(Op{round % 2 ? OP_DELETE : OP_ADD, 3, name}) != ZARK_SAVE_OK) return 1;
    }
    return 0;
}

// A program that knows nothing of the door's lock (a backup, a script)
// reads zark.dat over and over while a node saves: it always finds the
// file, and always a whole list.
TEST_F(ZarkNodes, AnOutsideReaderAlwaysFindsAWholeList) {
    put("zark.dat", file_of({"A", "B", "C"}));
    Node saver = start_node(dir, 0);
    ASSERT_EQ(run(saver, load_step), 3);
    send(saver, many_saves_step);
    int reads = 0, missing = 0, torn = 0;
    pollfd done{saver.from, POLLIN, 0};
    while (poll(&done, 1, 0) == 0) {
        int fd = open(path("zark.dat").c_str(), O_RDONLY);
        if (fd < 0) {
            missing++;
            continue;
        }
        char buf[4 * ZARK_ENTRY_SIZE + 1];
        ssize_t n = read(fd, buf, sizeof buf);
        close(fd);
        reads++;
        if (n != ssize_t(3 * ZARK_ENTRY_SIZE) && n != ssize_t(4 * ZARK_ENTRY_SIZE)) torn++;
    }
    EXPECT_EQ(reply(saver), 0);
    stop(saver);
    EXPECT_EQ(missing, 0) << "of " << reads + missing << " reads";
    EXPECT_EQ(torn, 0);
    EXPECT_GT(reads, 0);
}

// ---- A file or the lock held by another process --------------------------

int hold_data_file_step() {
    uint16_t h = 0;
    return pc::dos_open(ZARK_DATA_FILE, pc::DOS_READ | pc::DOS_DENY_ALL, &h);
}

int hold_lock_step() {
    uint16_t h = 0;
    return file_lock_take(ZARK_LOCK_FILE, &h);
}

int failed_save_step() {
    Op op{OP_ADD, 0, "NEW"};
    int result = change_and_save(op);
    return result * 10 + (screen_shows(FAILED_TEXT) ? 1 : 0);
}

// 1 when the last failed save says why the list could not be loaded: the
// file or the lock held past the wait.
int failure_says_why_step() {
    std::string why = zark_list_save_failure();
    bool held =
        why.find("could not be read: another program held it for over 3 s") != std::string::npos ||
        why.find(
            "could not be read: it was missing and the list's lock could not be "
            "taken within 3 s") != std::string::npos;
    return held && why.find(
                       "when the list was loaded, and a list never read is not saved "
                       "over") != std::string::npos
               ? 1
               : 0;
}

// While another process holds the file past the wait, or holds the lock
// with the list between a save's renames, the list cannot be read: it is
// marked as not loaded and every save is refused with the failed-save
// screen, the files as they were. With the lock held but zark.dat whole,
// the list loads, and only the save fails, after the lock's wait.
TEST_F(ZarkNodes, AListThatCannotBeReadIsNeverSavedOver) {
    struct Case {
        const char* name;
        const char* list_file;
        Step hold;
        int loaded_count;  // -1: not loaded
    };
    const Case cases[] = {
        {"zark.dat held deny-all", "zark.dat", hold_data_file_step, -1},
        {"lock held, zark.dat stepped aside", ZARK_BACKUP_FILE, hold_lock_step, -1},
        {"lock held, zark.dat whole", "zark.dat", hold_lock_step, 3},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directory(dir);
        const std::string list = file_of({"A", "B", "C"});
        put(c.list_file, list);
        Node holder = start_node(dir, 0), door = start_node(dir, 1);
        ASSERT_EQ(run(holder, c.hold), 0) << c.name;
        EXPECT_EQ(run(door, load_step), c.loaded_count) << c.name;
        if (c.loaded_count < 0) {
            EXPECT_GE(run(door, virtual_ms_step), int(FILE_LOCK_WAIT_MS)) << c.name;
        }
        EXPECT_EQ(run(door, failed_save_step), ZARK_SAVE_FAILED * 10 + 1) << c.name;
        if (c.loaded_count < 0) {
            EXPECT_EQ(run(door, failure_says_why_step), 1) << c.name;  // held past the wait
        }
        stop(holder);
        // Not loaded stays not loaded: the file is free now, still no save.
        if (c.loaded_count < 0) {
            EXPECT_EQ(run(door, failed_save_step), ZARK_SAVE_FAILED * 10 + 1) << c.name;
        }
        stop(door);
        EXPECT_EQ(file(c.list_file), list) << c.name;
        EXPECT_FALSE(std::filesystem::exists(path(ZARK_TEMP_FILE))) << c.name;
    }
}

// ---- Savers and a loader running free ------------------------------------

constexpr int BASE_ENTRIES = 40;
constexpr int ROUNDS = 600;
constexpr int OWN_LIVE = 20;

// Adds entries of its own until it has OWN_LIVE, then deletes its oldest,
// round after round. Its entries are on file exactly when their save said
// so; a failed save (the lock not had in time) is undone as the screens do.
// Writes its live entries and failures to saverN.out; the result counts
// what went wrong.
int saver_step() {
    std::vector<std::string> live;
    int wrong = 0, failures = 0;
    for (int round = 0; round < ROUNDS; round++) {
        char name[12];
        std::snprintf(name, sizeof name, "S%d-%04d", node_index, round);
        if (int(live.size()) < OWN_LIVE) {
            int result = change_and_save(Op{OP_ADD, 0, name});
            if (result == ZARK_SAVE_OK)
                live.push_back(name);
            else
                zark_list.entry_count--, failures++;
        } else {
            int at = find_name(live.front());
            if (at < 0) {
                wrong++;  // another node's save lost it
                live.erase(live.begin());
                continue;
            }
            ZarkEntry gone = zark_list.entries[at];
            int result = change_and_save(Op{OP_DELETE, at, ""});
            if (result == ZARK_SAVE_OK) {
                live.erase(live.begin());
            } else {
                std::memmove(&zark_list.entries[at + 1], &zark_list.entries[at],
                             size_t(zark_list.entry_count - at) * ZARK_ENTRY_SIZE);
                zark_list.entries[at] = gone;
                zark_list.entry_count++;
                failures++;
            }
        }
    }
    std::string out = std::to_string(failures) + "\n";
    for (const std::string& n : live) out += n + "\n";
    scenario::write_file("saver" + std::to_string(node_index) + ".out", out);
    return wrong;
}

// A loaded list is the base entries in order, then the savers' entries,
// each saver's in the order it added them.
bool whole_list(const std::vector<std::string>& names) {
    std::vector<std::string> base = numbered("B", BASE_ENTRIES);
    if (names.size() < base.size() || !std::equal(base.begin(), base.end(), names.begin()))
        return false;
    std::string last[2];
    for (size_t i = base.size(); i < names.size(); i++) {
        const std::string& n = names[i];
        if (n.size() != 7 || n[0] != 'S' || (n[1] != '0' && n[1] != '1')) return false;
        std::string& previous = last[n[1] - '0'];
        if (!previous.empty() && n <= previous) return false;
        previous = n;
    }
    return true;
}

int loader_step() {
    int wrong = 0, loads = 0;
    while (access("stop", F_OK) != 0) {
        zark_list_load();
        loads++;
        if (!zark_list_is_loaded() || !whole_list(names_in_memory())) wrong++;
    }
    scenario::write_file("loader.out", std::to_string(loads));
    return wrong;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    return lines;
}

TEST_F(ZarkNodes, SaversAndALoaderRunningFreeLoseNothing) {
    put("zark.dat", file_of(numbered("B", BASE_ENTRIES)));
    node_host_clock = true;
    Node savers[2] = {start_node(dir, 0), start_node(dir, 1)};
    Node loader = start_node(dir, 2);
    send(loader, loader_step);
    send(savers[0], saver_step);
    send(savers[1], saver_step);
    EXPECT_EQ(reply(savers[0]), 0) << "a saver's entry vanished from its list";
    EXPECT_EQ(reply(savers[1]), 0) << "a saver's entry vanished from its list";
    put("stop", "");
    EXPECT_EQ(reply(loader), 0) << "loads that found no list, or a torn one";
    for (Node& n : savers) stop(n);
    stop(loader);

    // The file: the base entries, then exactly the entries each saver
    // still has, in its order.
    std::string bytes = file("zark.dat");
    EXPECT_EQ(bytes.size() % ZARK_ENTRY_SIZE, 0u);
    std::vector<std::string> names = names_in(bytes);
    EXPECT_TRUE(whole_list(names));
    int failures = 0;
    for (int s = 0; s < 2; s++) {
        std::vector<std::string> out = lines_of(file("saver" + std::to_string(s) + ".out"));
        ASSERT_FALSE(out.empty());
        failures += std::atoi(out[0].c_str());
        std::vector<std::string> live(out.begin() + 1, out.end()), on_file;
        for (const std::string& n : names)
            if (n.size() == 7 && n[1] == char('0' + s)) on_file.push_back(n);
        EXPECT_EQ(on_file, live) << "saver " << s;
    }
    EXPECT_LT(failures, ROUNDS) << "most saves must get the lock";
    EXPECT_GT(std::atoi(file("loader.out").c_str()), 0);
}

}  // namespace
