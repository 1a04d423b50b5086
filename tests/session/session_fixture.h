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

#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "door/platform/dos/dos_internal.h"
#include "door/platform/machine.h"
#include "door/session/door_session.h"

namespace session_test {

// Stop-gap until the DOS handler reads its handle and byte counts after the
// call that fills them (it passes them by value in the same call today, so
// opens give handle 0 and reads report nothing): serves create, open, read
// and file writes in order and passes everything else on.
inline pc::IntHandler dos_next = nullptr;
inline void dos_file_order_fix(pc::Regs& r)
{
    uint16_t v = 0;
    int err = -1;
    switch (r.ah()) {
    case 0x3C: err = pc::file_create(static_cast<const char*>(r.ptr), &v); break;
    case 0x3D: err = pc::file_open(static_cast<const char*>(r.ptr), r.al(), &v); break;
    case 0x3F: err = pc::file_read(r.bx, r.ptr, r.cx, &v); break;
    case 0x40:
        if (r.bx > pc::DOS_STDERR)
            err = pc::file_write(r.bx, r.ptr, r.cx, &v);
        break;
    }
    if (err < 0) {
        dos_next(r);
        return;
    }
    r.carry = err != 0;
    r.ax = err ? uint16_t(err) : v;
}

using Bytes = std::vector<uint8_t>;

class SessionTest : public ::testing::Test {
protected:
    std::string dir;

    // 14:05 on the virtual clock, so that text kinds' logon time is known.
    void SetUp() override
    {
        char tmpl[] = "/tmp/zark_session_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        pc::MachineConfig cfg;
        cfg.virtual_clock = true;
        cfg.console = pc::ConsoleMode::None;
        cfg.start.hour = 14;
        cfg.start.minute = 5;
        pc::boot(cfg);
        dos_next = pc::vector(0x21);
        pc::set_vector(0x21, dos_file_order_fix);
        door_session_reset();
    }

    void TearDown() override
    {
        door_session_reset();
        pc::shutdown();
        std::string cmd = "rm -rf '" + dir + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    std::string write_file(const char* name, const Bytes& data) const
    {
        std::ofstream f(path(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return path(name);
    }

    std::string write_file(const char* name, const std::string& data) const
    {
        return write_file(name, Bytes(data.begin(), data.end()));
    }

    // Lines joined by CR LF, the last one ended too.
    std::string write_lines(const char* name, const std::vector<std::string>& lines) const
    {
        std::string text;
        for (const std::string& l : lines)
            text += l + "\r\n";
        return write_file(name, text);
    }

    Bytes read_file(const std::string& p) const
    {
        std::ifstream f(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
};

inline void put_text(Bytes& b, size_t at, const char* text)
{
    std::memcpy(b.data() + at, text, std::strlen(text));
}

inline void put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v & 0xFF);
    b[at + 1] = uint8_t(v >> 8);
}

// Byte images compared as strings, so that a mismatch is shown whole.
inline std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

inline std::string text_at(const Bytes& b, size_t at, size_t n)
{
    return std::string(reinterpret_cast<const char*>(b.data()) + at, n);
}

}  // namespace session_test
