#include "door/console/chat.h"

#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/runtime_flags.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;

// Enter moves both screens to a new line, since neither side sends the LF.
void echo(uint8_t ch) {
    door_putc(ch);
    if (ch == CR) door_putc(LF);
}

}  // namespace

void door_chat() {
    door_clear_screen();
    door_puts("Press (ESC) to end chat mode. Sysop chat active. ");
    door_newline();
    while (!door_ending) {
        // The caller's ESC is only text: leaving the chat is the sysop's call.
        key_source = 0;
        uint16_t caller = door_caller_key();
        if (caller) echo(uint8_t(caller));
        // Hot keys stay live in here: local_key_poll handles them. The
        // sysop's arrows and function keys have no place in a chat.
        int16_t local = local_key_poll();
        if (local == 1) {
            if (local_key == ESC) break;
            echo(uint8_t(local_key));
        } else if (local == 0 && key_source == 0 && !door_ending) {
            door_idle_wait();  // not after F8: the chat ends at once
        }
    }
    key_source = 0;
    door_clear_screen();
    door_puts("\r\nSysop chat ended. ");
}
