#include "door/platform/bios/video.h"

#include <algorithm>

#include "door/platform/cpu/notice.h"

namespace pc {
namespace {

struct VideoState {
    Cell cells[SCREEN_ROWS * SCREEN_COLS];
    int row = 0, col = 0;
    uint32_t generation = 0;
    uint32_t bells = 0;
};

VideoState& vs() {
    static VideoState s;
    return s;
}

Cell& at(int row, int col) { return vs().cells[row * SCREEN_COLS + col]; }

void changed() { ++vs().generation; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Cuts a scroll window to the screen; false when nothing is left of it.
bool clip_window(int* top, int* left, int* bottom, int* right) {
    if (*bottom >= SCREEN_ROWS) *bottom = SCREEN_ROWS - 1;
    if (*right >= SCREEN_COLS) *right = SCREEN_COLS - 1;
    return *top <= *bottom && *left <= *right;
}

// A row's part is contiguous on the page: filled and moved in one go.
void blank_row_part(int row, int left, int right, uint8_t attr) {
    std::fill_n(&at(row, left), right - left + 1, Cell{' ', attr});
}

void copy_row_part(int from, int to, int left, int right) {
    std::copy_n(&at(from, left), right - left + 1, &at(to, left));
}

void scroll(bool up, int lines, uint8_t attr, int top, int left, int bottom, int right) {
    if (!clip_window(&top, &left, &bottom, &right)) return;
    int height = bottom - top + 1;
    if (lines == 0 || lines > height) lines = height;
    if (up) {
        for (int r = top; r <= bottom - lines; ++r) copy_row_part(r + lines, r, left, right);
        for (int r = bottom - lines + 1; r <= bottom; ++r) blank_row_part(r, left, right, attr);
    } else {
        for (int r = bottom; r >= top + lines; --r) copy_row_part(r - lines, r, left, right);
        for (int r = top; r < top + lines; ++r) blank_row_part(r, left, right, attr);
    }
    changed();
}

// Off the page: told once and kept on it. Out of line, so that the
// services on the path of every character need no stack frame.
[[gnu::cold, gnu::noinline]] void set_cursor_clamped(int row, int col) {
    notice_once("int 10h: cursor set outside the 80x25 page (kept on it)");
    vs().row = clamp(row, 0, SCREEN_ROWS - 1);
    vs().col = clamp(col, 0, SCREEN_COLS - 1);
    changed();
}

void set_cursor(int row, int col) {
    if (unsigned(row) >= unsigned(SCREEN_ROWS) || unsigned(col) >= unsigned(SCREEN_COLS)) {
        set_cursor_clamped(row, col);
        return;
    }
    vs().row = row;
    vs().col = col;
    changed();
}

// The teletype's own cursor moves and scrolls go through the vector (the
// bios_* wrappers below), so that whoever hooked int 10h sees (and may
// confine) them.
void scroll_screen_one(uint8_t attr) {
    bios_scroll_up(1, attr, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1);
}

void teletype(uint8_t ch) {
    VideoState& v = vs();
    int row = v.row, col = v.col;
    switch (ch) {
    case 0x07:
        ++v.bells;
        changed();
        return;
    case 0x08:
        if (col > 0) bios_set_cursor(row, col - 1);
        return;
    case 0x0D:
        bios_set_cursor(row, 0);
        return;
    case 0x0A:
        // At the bottom the cursor keeps its row and the screen moves up,
        // the new line taking the attribute found at the cursor.
        if (row < SCREEN_ROWS - 1)
            bios_set_cursor(row + 1, col);
        else
            scroll_screen_one(at(row, col).attr);
        return;
    default:
        at(row, col).ch = ch;  // the cell keeps its attribute
        changed();
        if (col + 1 < SCREEN_COLS) {
            bios_set_cursor(row, col + 1);
        } else if (row + 1 < SCREEN_ROWS) {
            bios_set_cursor(row + 1, 0);
        } else {
            scroll_screen_one(at(row, col).attr);
            bios_set_cursor(row, 0);
        }
        return;
    }
}

void write_char_attr(uint8_t ch, uint8_t attr, int count) {
    int pos = vs().row * SCREEN_COLS + vs().col;
    for (int i = 0; i < count && pos < SCREEN_ROWS * SCREEN_COLS; ++i, ++pos)
        vs().cells[pos] = Cell{ch, attr};
    changed();
}

[[gnu::cold, gnu::noinline]] void page_not_zero() {
    notice_once("int 10h: display page other than 0 (page 0 used)");
}

// The services that name a display page (BH); there is only page 0.
void page_zero(const Regs& r) {
    if (r.bh() != 0) page_not_zero();
}

// The services off the path of every character.
[[gnu::noinline]] void other_service(Regs& r) {
    VideoState& v = vs();
    switch (r.ah()) {
    case 0x06:
    case 0x07:
        scroll(r.ah() == 0x06, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
        break;
    case 0x08:
        page_zero(r);
        r.set_al(at(v.row, v.col).ch);
        r.set_ah(at(v.row, v.col).attr);
        break;
    case 0x0E:
        teletype(r.al());
        break;
    default:
        notice_once("int 10h: unsupported video service");
        break;
    }
}

}  // namespace

// Set cursor, read cursor and write character are the three calls every
// character the door shows makes; they run here without a frame.
void bios_video_service(Regs& r) {
    VideoState& v = vs();
    switch (r.ah()) {
    case 0x02:
        page_zero(r);
        set_cursor(r.dh(), r.dl());
        break;
    case 0x03:
        page_zero(r);
        r.set_dh(uint8_t(v.row));
        r.set_dl(uint8_t(v.col));
        r.cx = 0x0607;
        break;
    case 0x09:
        page_zero(r);
        write_char_attr(r.al(), r.bl(), r.cx);
        break;
    default:
        other_service(r);
        break;
    }
}

void bios_set_cursor(int row, int col) {
    Regs r;
    r.ax = 0x0200;
    r.set_dh(uint8_t(row));
    r.set_dl(uint8_t(col));
    int86(0x10, r);
}

void bios_get_cursor(int* row, int* col) {
    Regs r;
    r.ax = 0x0300;
    int86(0x10, r);
    if (row) *row = r.dh();
    if (col) *col = r.dl();
}

namespace {

void scroll_call(uint8_t service, int lines, uint8_t attr, int top, int left, int bottom,
                 int right) {
    Regs r;
    r.set_ah(service);
    r.set_al(uint8_t(lines));
    r.set_bh(attr);
    r.set_ch(uint8_t(top));
    r.set_cl(uint8_t(left));
    r.set_dh(uint8_t(bottom));
    r.set_dl(uint8_t(right));
    int86(0x10, r);
}

}  // namespace

void bios_scroll_up(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    scroll_call(0x06, lines, attr, top, left, bottom, right);
}

void bios_scroll_down(int lines, uint8_t attr, int top, int left, int bottom, int right) {
    scroll_call(0x07, lines, attr, top, left, bottom, right);
}

void bios_write_char_attr(uint8_t ch, uint8_t attr, int count) {
    Regs r;
    r.ax = uint16_t(0x0900 | ch);
    r.set_bl(attr);
    r.cx = uint16_t(count);
    int86(0x10, r);
}

void bios_read_char_attr(uint8_t* ch, uint8_t* attr) {
    Regs r;
    r.ax = 0x0800;
    int86(0x10, r);
    if (ch) *ch = r.al();
    if (attr) *attr = r.ah();
}

void bios_teletype(uint8_t ch) {
    Regs r;
    r.ax = uint16_t(0x0E00 | ch);
    int86(0x10, r);
}

const Cell* video_cells() { return vs().cells; }

Cell video_cell(int row, int col) {
    if (row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS) return Cell{};
    return at(row, col);
}

void video_cursor(int* row, int* col) {
    if (row) *row = vs().row;
    if (col) *col = vs().col;
}

uint32_t video_generation() { return vs().generation; }

uint32_t video_bell_count() { return vs().bells; }

void video_reset() {
    VideoState& v = vs();
    for (Cell& c : v.cells) c = Cell{};
    v.row = v.col = 0;
    v.bells = 0;
    ++v.generation;  // a redraw is due even though the counters restart
}

}  // namespace pc
