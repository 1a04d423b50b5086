#include <unistd.h>

#include <cstdlib>

#include "app/startup.h"
#include "app/startup_errors.h"
#include "door/platform/machine.h"

int main(int argc, char** argv)
{
    pc::MachineConfig cfg = pc::config_from_env();
    pc::boot(cfg);
    // Left to choose, the machine found no terminal to be the sysop's
    // console; one asked for none needs no word.
    if (cfg.console == pc::ConsoleMode::Auto)
        pc::sysop_message(no_console_notice(isatty(0), isatty(1)));
    // Registered first so that it runs last, after the door's own exit hook
    // has said farewell through the machine.
    std::atexit(pc::shutdown);
    return zark_main(argc, argv);
}
