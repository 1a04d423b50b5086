// What every fuzz target shares: one virtual PC with a virtual clock and no
// console, a scratch folder mapped as drive C:, a stand-in caller line, the
// input taken apart field by field, and the one way a broken invariant is
// reported. The per-input check functions are the same in the libFuzzer
// programs and in the replay test, so a kept input fails the same way in
// both.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace zark_fuzz {

// The input, consumed from the front. Past the end every read gives zeros
// or an empty text, so a short input is just an input with small fields.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte();
    uint16_t u16();
    int16_t i16() { return int16_t(u16()); }
    // Up to the next NUL (which is consumed) or max_len bytes.
    std::string text(size_t max_len);
    // Everything that is left.
    std::string rest();
    size_t left() const { return size_ - pos_; }
    bool empty() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Starts one input: the machine booted afresh (the virtual clock at the
// given time of day on 22 August 1991, every device, vector and DOS handle at its start), the
// door's options and runtime at their start values, drive C: an empty
// folder, the caller line a stand-in with carrier and nothing typed.
void begin_input(int hour = 14, int minute = 5);

// A host folder for drive D: at the next boots; empty: D: unmapped.
extern std::string drive_d_folder;
// Ends it: the session's files closed and its buffers released.
void end_input();

// The door's runtime as door_init leaves it, without a drop file: start
// values, vectors hooked, start time taken; remote unless `local`.
void start_runtime(bool local);

// The host folder behind C:, and files in it by name.
const std::string& drive_folder();
std::string host_path(const std::string& name);
void write_file(const std::string& name, const std::string& bytes);
bool read_file(const std::string& name, std::string* bytes);  // false when missing

// The caller on COM1: what the door sent, what the caller types (taken
// from the front as the port takes it).
std::string& line_sent();
std::string& line_incoming();

// While one lives, the process works in the drive's folder (the door's own
// files, such as zark.dat, are relative to the current folder).
class InDriveFolder {
public:
    InDriveFolder();
    ~InDriveFolder();
    InDriveFolder(const InDriveFolder&) = delete;
    InDriveFolder& operator=(const InDriveFolder&) = delete;

private:
    int saved_ = -1;
};

// A broken invariant: names the target and what broke, then aborts, which
// libFuzzer records as a finding and the replay test as a failure.
[[noreturn]] void fail(const char* target, const char* what, const std::string& detail = "");

// True when a text field holds its NUL within its width.
bool terminated(const char* field, size_t width);

}  // namespace zark_fuzz

#define FUZZ_CHECK(cond, detail)                                           \
    do {                                                                   \
        if (!(cond)) ::zark_fuzz::fail(FUZZ_TARGET_NAME, #cond, (detail)); \
    } while (0)
