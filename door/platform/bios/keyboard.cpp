#include "door/platform/bios/keyboard.h"

#include "door/platform/cpu/clock.h"
#include "door/platform/cpu/notice.h"

namespace pc {
namespace {

struct KeyboardState {
    uint16_t ring[KEYBOARD_BUFFER_KEYS];
    int head = 0;  // next key to read
    int count = 0;
};

KeyboardState& kb() {
    static KeyboardState s;
    return s;
}

uint16_t take_key() {
    KeyboardState& k = kb();
    uint16_t key = k.ring[k.head];
    k.head = (k.head + 1) % KEYBOARD_BUFFER_KEYS;
    --k.count;
    return key;
}

}  // namespace

void bios_keyboard_service(Regs& r) {
    switch (r.ah()) {
    case 0x00:
    case 0x10:
        while (kb().count == 0) idle();
        r.ax = take_key();
        break;
    case 0x01:
    case 0x11:
        if (kb().count == 0) {
            r.ax = 0;
            r.carry = true;
        } else {
            r.ax = kb().ring[kb().head];
            r.carry = false;
        }
        break;
    case 0x02:
        r.set_al(0);
        break;
    default:
        notice_once("int 16h: unsupported keyboard service");
        break;
    }
}

bool bios_key_waiting(uint16_t* key) {
    Regs r;
    r.ax = 0x0100;
    int86(0x16, r);
    if (r.carry) return false;
    if (key) *key = r.ax;
    return true;
}

uint16_t bios_read_key() {
    Regs r;
    r.ax = 0x0000;
    int86(0x16, r);
    return r.ax;
}

bool keyboard_push(uint16_t key) {
    KeyboardState& k = kb();
    if (k.count == KEYBOARD_BUFFER_KEYS) {
        notice_once("keyboard buffer full: key lost");
        return false;
    }
    k.ring[(k.head + k.count) % KEYBOARD_BUFFER_KEYS] = key;
    ++k.count;
    return true;
}

int keyboard_count() { return kb().count; }

void keyboard_reset() {
    kb().head = 0;
    kb().count = 0;
}

}  // namespace pc
