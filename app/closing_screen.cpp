#include "app/closing_screen.h"

#include "app/session_end.h"
#include "door/console/input.h"
#include "door/console/output.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"

namespace {

// Where newer versions come from: the caller's own sysop. No board or
// number is named, so the notice can never send a caller somewhere wrong.
void support_notice() {
    door_set_color(15);
    door_puts("                      Newer versions of The Zark List Door\n\r");
    door_set_color(10);
    door_puts("               are available from the sysop of ");
    door_set_color(12);
    door_puts("this board");
    door_set_color(10);
    door_puts(", day or night.\n\r");
    door_set_color(9);
    door_puts("           Just leave your sysop a comment before you log off.\n\r\n\r");
}

}  // namespace

void closing_screen() {
    door_clear_screen();
    door_puts("\n\r\n\r\n\r\n\r");
    door_set_color(11);
    door_puts("                  Thank You for using");
    door_set_color(12);
    door_puts(" The Zark List Door\n\r\n\r");
    support_notice();
    door_newline();
    door_set_color(11);
    door_puts("                   ...... returning to ");
    door_set_color(12);
    door_puts(door_session.bbs_name);
    door_newline();
    door_delay(1500);

    exit_reason = EXIT_NORMAL;
    end_door_program(0);
}
