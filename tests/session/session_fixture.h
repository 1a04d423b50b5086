// A virtual PC with DOS files and a virtual clock, a fresh session record,
// and a temporary folder where each test writes its own drop files.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/core/door_session.h"
#include "door/platform/machine.h"

namespace session_test {

using Bytes = std::vector<uint8_t>;

class SessionTest : public ::testing::Test {
protected:
    std::string dir;

    // 14:05 on the virtual clock, so that text kinds' logon time is known.
    void SetUp() override {
        char tmpl[] = "/tmp/zark_session_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        pc::MachineConfig cfg;
        cfg.virtual_clock = true;
        cfg.console = pc::ConsoleMode::None;
        cfg.start.hour = 14;
        cfg.start.minute = 5;
        pc::boot(cfg);
        door_session_reset();
    }

    void TearDown() override {
        door_session_reset();
        pc::shutdown();
        std::string cmd = "rm -rf '" + dir + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    std::string write_file(const char* name, const Bytes& data) const {
        std::ofstream f(path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return path(name);
    }

    std::string write_file(const char* name, const std::string& data) const {
        return write_file(name, Bytes(data.begin(), data.end()));
    }

    // Lines joined by CR LF, the last one ended too.
    std::string write_lines(const char* name, const std::vector<std::string>& lines) const {
        std::string text;
        for (const std::string& l : lines) text += l + "\r\n";
        return write_file(name, text);
    }

    Bytes read_file(const std::string& p) const {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
};

inline void put_text(Bytes& b, size_t at, const char* text) {
    std::memcpy(b.data() + at, text, std::strlen(text));
}

inline void put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t(v >> 8);
}

// Byte images compared as strings, so that a mismatch is shown whole.
inline std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string text_at(const Bytes& b, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
}

}  // namespace session_test
