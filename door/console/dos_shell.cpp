#include "door/console/dos_shell.h"

#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/core/com_state.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/cpu/cpu.h"
#include "door/platform/dos/dos.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"

namespace {

void set_timer_busy(int16_t value) {
    bool was = pc::save_flags_cli();
    timer_busy = value;
    pc::restore_flags(was);
}

// Only COMSPEC names the shell; a node without it (or without a sysop at
// its console to hand the terminal to) has none. What the program returns
// is the sysop's business, and one that cannot start is as good as one
// that ended at once.
void run_command_interpreter() {
    if (!pc::local_console_present()) return;
    const char* comspec = pc::dos_getenv("COMSPEC");
    if (!comspec || !comspec[0]) return;
    int exit_code = 0;
    pc::dos_exec(comspec, "", &exit_code);
}

// The sysop's program may take the port over (or the whole machine, where
// nothing runs beside it), so the caller could see the standby message only
// when the sysop comes back: let it leave first, for as long as the line
// takes it.
constexpr uint32_t STANDBY_WAIT_MS = 2000;
constexpr uint32_t STANDBY_STEP_MS = 55;

void let_the_caller_see_it() {
    for (uint32_t waited = 0; waited < STANDBY_WAIT_MS && !com_output_sent() && !carrier_lost;
         waited += STANDBY_STEP_MS)
        pc::delay_ms(STANDBY_STEP_MS);
}

bool uart_driven() {
    return !door_session.local_mode && !com_state.use_fossil && com_state.port_active;
}

}  // namespace

void door_shell() {
    door_newline();
    door_puts("Sysop has exited to DOS, please standby ...");
    door_newline();
    let_the_caller_see_it();

    set_timer_busy(1);
    local_window_open();
    uint8_t attr = local_get_attr();

    run_command_interpreter();

    local_set_attr(attr);
    // The program may have left the UART in any state. The timer ticks that
    // fell due while it ran are taken here, still with the work suspended.
    bool was = pc::save_flags_cli();
    if (uart_driven()) uart_setup();
    pc::restore_flags(was);
    set_timer_busy(0);

    door_status_clear();
    door_status_show();
    door_newline();
    door_puts("Sysop has returned. Thanks for waiting. ");
    door_newline();
}
