// The int 21h handler and its wrappers; files, paths and programs live in
// their own files, the console in the ANSI driver.
#include "door/platform/dos/dos.h"

#include <cstdlib>

#include "door/platform/cpu/notice.h"
#include "door/platform/dos/ansi.h"
#include "door/platform/dos/dos_internal.h"

namespace pc {
namespace {

struct DosState {
    bool (*take_break)() = nullptr;
    bool in_break = false;
    ExecHooks exec_hooks{};
    int last_exit_code = 0;
};

DosState& ds() {
    static DosState s;
    return s;
}

bool break_taken() {
    DosState& s = ds();
    // The break handler may call DOS itself; one break at a time.
    if (!s.take_break || s.in_break || !s.take_break()) return false;
    s.in_break = true;
    Regs r;
    int86(0x23, r);
    s.in_break = false;
    return true;
}

bool break_idle_hook(void*) { return break_taken(); }

void fail(Regs& r, int err) {
    r.carry = err != DOS_OK;
    if (err) r.ax = uint16_t(err);
}

// Takes the value by address: it is filled by the call that gives `err`.
void result(Regs& r, int err, const uint16_t* value) {
    if (err)
        fail(r, err);
    else
        r.ax = *value;
}

void console_write(Regs& r) {
    const uint8_t* p = static_cast<const uint8_t*>(r.ptr);
    for (uint16_t i = 0; i < r.cx; ++i) ansi_putc(p[i]);
    r.ax = r.cx;
}

void exec(Regs& r) {
    if (r.al() != 0) {
        fail(r, DOS_ERR_INVALID_FUNCTION);  // only "load and execute"
        return;
    }
    DosState& s = ds();
    if (s.exec_hooks.before) s.exec_hooks.before();
    int code = 0;
    int terminal = s.exec_hooks.child_terminal ? s.exec_hooks.child_terminal() : -1;
    int err = exec_program(static_cast<const char*>(r.ptr), static_cast<const char*>(r.ptr2), &code,
                           terminal);
    if (s.exec_hooks.after) s.exec_hooks.after();
    s.last_exit_code = err ? 0 : code;
    fail(r, err);
}

int call(Regs& r) {
    int86(0x21, r);
    if (r.carry) return r.ax;
    return DOS_OK;
}

// Every service but display output: the files' services need a frame of
// their own, which display output, called for every character the console
// shows, would otherwise pay for too.
[[gnu::noinline]] void other_service(Regs& r) {
    uint16_t h = 0, n = 0;
    uint32_t pos = 0;
    switch (r.ah()) {
    case 0x25:
        set_vector(r.al(), r.handler);
        break;
    case 0x2A: {
        DateTime d = local_time();
        r.cx = uint16_t(d.year);
        r.set_dh(uint8_t(d.month));
        r.set_dl(uint8_t(d.day));
        r.set_al(uint8_t(d.weekday));
        break;
    }
    case 0x2C: {
        DateTime d = local_time();
        r.set_ch(uint8_t(d.hour));
        r.set_cl(uint8_t(d.minute));
        r.set_dh(uint8_t(d.second));
        r.set_dl(uint8_t(d.hundredths));
        break;
    }
    case 0x30:
        r.ax = 0x0005;  // DOS 5.00
        break;
    case 0x35:
        r.handler = vector(r.al());
        break;
    case 0x3C:
        result(r, file_create(static_cast<const char*>(r.ptr), &h), &h);
        break;
    case 0x3D:
        result(r, file_open(static_cast<const char*>(r.ptr), r.al(), &h), &h);
        break;
    case 0x3E:
        fail(r, file_close(r.bx));
        break;
    case 0x3F:
        result(r, file_read(r.bx, r.ptr, r.cx, &n), &n);
        break;
    case 0x40:
        if (r.bx == DOS_STDOUT || r.bx == DOS_STDERR)
            console_write(r);
        else
            result(r, file_write(r.bx, r.ptr, r.cx, &n), &n);
        break;
    case 0x41:
        fail(r, file_delete(static_cast<const char*>(r.ptr)));
        break;
    case 0x42: {
        int32_t offset = int32_t((uint32_t(r.cx) << 16) | r.dx);
        int err = file_seek(r.bx, offset, r.al(), &pos);
        if (err) {
            fail(r, err);
        } else {
            r.dx = uint16_t(pos >> 16);
            r.ax = uint16_t(pos);
        }
        break;
    }
    case 0x4B:
        exec(r);
        break;
    case 0x4D:
        r.ax = uint16_t(ds().last_exit_code & 0xFF);  // AH 0: ended normally
        break;
    case 0x56:
        fail(r, file_rename(static_cast<const char*>(r.ptr), static_cast<const char*>(r.ptr2)));
        break;
    case 0x5B:
        result(r, file_create_new(static_cast<const char*>(r.ptr), &h), &h);
        break;
    case 0x68:
        fail(r, file_commit(r.bx));
        break;
    case 0xE0: {
        bool same = false;
        int err = file_same(r.bx, static_cast<const char*>(r.ptr), &same);
        if (err)
            fail(r, err);
        else
            r.ax = same ? 1 : 0;
        break;
    }
    case 0xE1:
        if (r.al() == 2) {
            bool keeps = false;
            result(r,
                   file_create_replacement(static_cast<const char*>(r.ptr),
                                           static_cast<const char*>(r.ptr2), &h, &keeps),
                   &h);
            if (!r.carry) r.cx = keeps ? 1 : 0;
        } else if (r.al() > 1) {
            fail(r, DOS_ERR_INVALID_FUNCTION);
        } else {
            fail(r, file_replace(static_cast<const char*>(r.ptr), static_cast<const char*>(r.ptr2),
                                 r.al() == 1, r.bx, r.cx));
        }
        break;
    default:
        notice_once("int 21h: unsupported DOS function");
        fail(r, DOS_ERR_INVALID_FUNCTION);
        break;
    }
}

}  // namespace

void dos_service(Regs& r) {
    dos_check_break();
    r.carry = false;
    if (r.ah() == 0x02) {
        ansi_putc(r.dl());
        r.set_al(r.dl());
        return;
    }
    other_service(r);
}

int dos_create(const char* path, uint16_t* handle) {
    Regs r;
    r.ax = 0x3C00;
    r.ptr = const_cast<char*>(path);
    int err = call(r);
    if (!err && handle) *handle = r.ax;
    return err;
}

int dos_create_new(const char* path, uint16_t* handle) {
    Regs r;
    r.ax = 0x5B00;
    r.ptr = const_cast<char*>(path);
    int err = call(r);
    if (!err && handle) *handle = r.ax;
    return err;
}

int dos_open(const char* path, uint8_t mode, uint16_t* handle) {
    Regs r;
    r.ax = uint16_t(0x3D00 | mode);
    r.ptr = const_cast<char*>(path);
    int err = call(r);
    if (!err && handle) *handle = r.ax;
    return err;
}

int dos_close(uint16_t handle) {
    Regs r;
    r.ax = 0x3E00;
    r.bx = handle;
    return call(r);
}

int dos_read(uint16_t handle, void* buf, uint16_t count, uint16_t* got) {
    Regs r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = count;
    r.ptr = buf;
    int err = call(r);
    if (got) *got = err ? 0 : r.ax;
    return err;
}

int dos_write(uint16_t handle, const void* buf, uint16_t count, uint16_t* written) {
    Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = count;
    r.ptr = const_cast<void*>(buf);
    int err = call(r);
    if (written) *written = err ? 0 : r.ax;
    return err;
}

int dos_seek(uint16_t handle, int32_t offset, uint8_t origin, uint32_t* position) {
    Regs r;
    r.ax = uint16_t(0x4200 | origin);
    r.bx = handle;
    r.cx = uint16_t(uint32_t(offset) >> 16);
    r.dx = uint16_t(offset);
    int err = call(r);
    if (!err && position) *position = (uint32_t(r.dx) << 16) | r.ax;
    return err;
}

int dos_delete(const char* path) {
    Regs r;
    r.ax = 0x4100;
    r.ptr = const_cast<char*>(path);
    return call(r);
}

int dos_rename(const char* from, const char* to) {
    Regs r;
    r.ax = 0x5600;
    r.ptr = const_cast<char*>(from);
    r.ptr2 = const_cast<char*>(to);
    return call(r);
}

int dos_commit(uint16_t handle) {
    Regs r;
    r.ax = 0x6800;
    r.bx = handle;
    return call(r);
}

int dos_same_file(uint16_t handle, const char* path, bool* same) {
    Regs r;
    r.ax = 0xE000;
    r.bx = handle;
    r.ptr = const_cast<char*>(path);
    int err = call(r);
    if (same) *same = !err && r.ax == 1;
    return err;
}

int dos_replace(const char* from, const char* to) {
    Regs r;
    r.ax = 0xE100;
    r.ptr = const_cast<char*>(from);
    r.ptr2 = const_cast<char*>(to);
    return call(r);
}

int dos_create_replacement(const char* path, const char* replacing, uint16_t* handle, bool* keeps) {
    Regs r;
    r.ax = 0xE102;
    r.ptr = const_cast<char*>(path);
    r.ptr2 = const_cast<char*>(replacing);
    int err = call(r);
    if (!err && handle) *handle = r.ax;
    if (keeps) *keeps = !err && r.cx == 1;
    return err;
}

int dos_replace_if(const char* from, const char* to, uint16_t expected, uint16_t written) {
    Regs r;
    r.ax = 0xE101;
    r.bx = expected;
    r.cx = written;
    r.ptr = const_cast<char*>(from);
    r.ptr2 = const_cast<char*>(to);
    return call(r);
}

int dos_write_text(uint16_t handle, const char* text) {
    char chunk[512];
    size_t used = 0;
    auto flush = [&]() -> int {
        if (used == 0) return 0;
        uint16_t written = 0;
        int err = dos_write(handle, chunk, uint16_t(used), &written);
        if (!err && written != used) err = DOS_ERR_WRITE_FAULT;
        used = 0;
        return err;
    };
    for (const char* p = text ? text : ""; *p; ++p) {
        if (used + 2 > sizeof chunk) {
            int err = flush();
            if (err) return err;
        }
        if (*p == '\n') chunk[used++] = '\r';
        chunk[used++] = *p;
    }
    return flush();
}

void dos_display_char(uint8_t ch) {
    Regs r;
    r.ax = 0x0200;
    r.set_dl(ch);
    int86(0x21, r);
}

IntHandler dos_get_vector(uint8_t n) {
    Regs r;
    r.ax = uint16_t(0x3500 | n);
    int86(0x21, r);
    return r.handler;
}

void dos_set_vector(uint8_t n, IntHandler h) {
    Regs r;
    r.ax = uint16_t(0x2500 | n);
    r.handler = h;
    int86(0x21, r);
}

DateTime dos_get_date_time() {
    DateTime d;
    for (;;) {
        // The date is read again after the time: a midnight between the two
        // calls would otherwise pair the old date with the new time.
        Regs date;
        date.ax = 0x2A00;
        int86(0x21, date);
        Regs time;
        time.ax = 0x2C00;
        int86(0x21, time);
        Regs again;
        again.ax = 0x2A00;
        int86(0x21, again);
        if (again.cx != date.cx || again.dx != date.dx) continue;
        d.year = date.cx;
        d.month = date.dh();
        d.day = date.dl();
        d.weekday = date.al();
        d.hour = time.ch();
        d.minute = time.cl();
        d.second = time.dh();
        d.hundredths = time.dl();
        return d;
    }
}

const char* dos_getenv(const char* name) { return name ? std::getenv(name) : nullptr; }

int dos_exec(const char* program, const char* args, int* exit_code) {
    Regs r;
    r.ax = 0x4B00;
    r.ptr = const_cast<char*>(program);
    r.ptr2 = const_cast<char*>(args ? args : "");
    int err = call(r);
    if (exit_code) {
        Regs code;
        code.ax = 0x4D00;
        int86(0x21, code);
        *exit_code = err ? 0 : code.al();
    }
    return err;
}

void dos_set_exec_hooks(ExecHooks hooks) { ds().exec_hooks = hooks; }

void dos_set_break_source(bool (*take_break)()) { ds().take_break = take_break; }

void dos_check_break() { break_taken(); }

void dos_reset(const DriveFolders& drives) {
    DosState& s = ds();
    files_reset();
    dos_paths_reset(drives);
    ansi_reset();
    s.last_exit_code = 0;
    s.in_break = false;
    // clock_reset may have dropped the hook already; never hold it twice.
    remove_idle_hook(break_idle_hook, nullptr);
    add_idle_hook(break_idle_hook, nullptr);
}

}  // namespace pc
