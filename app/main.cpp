#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/startup.h"
#include "app/startup_errors.h"
#include "app/zark_list.h"
#include "door/platform/host/event_log.h"
#include "door/platform/machine.h"
#include "door/serial/com.h"
#include "zark_version.h"

namespace {

// A port specification PORT:address:irq names where the BBS's card is: the
// machine puts the caller's port there before the door looks for it. The
// door reads the same text itself and reports what is wrong with it.
void place_uart(int argc, char** argv, pc::MachineConfig* cfg) {
    char kept[sizeof port_spec];
    PortSpec port;
    if (read_port_spec(nullptr, command_line_port_spec(argc, argv, kept), &port) != 1 ||
        port.fossil)
        return;
    cfg->custom_uart_base = port.base;
    cfg->custom_uart_irq = port.irq;
}

}  // namespace

int main(int argc, char** argv) {
    // Asked by a person at a terminal, never by a BBS: answered before the
    // machine boots, so no DOORPC_* setting can stand in the way.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("zarkdoor %s\n", ZARK_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    // Until the drop file names the node, the log tells this start from the
    // other nodes' by its process.
    pc::host::event_log_set_process(int(getpid()));
    pc::MachineConfig cfg = pc::config_from_env();
    place_uart(argc, argv, &cfg);
    // What the door makes beside its list is the board's, whoever runs it.
    cfg.new_files_owner_from = ZARK_DATA_FILE;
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
