#include "app/startup.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "app/main_menu.h"
#include "app/session_end.h"
#include "app/session_log.h"
#include "app/startup_errors.h"
#include "app/title_screen.h"
#include "door/console/output.h"
#include "door/console/status_line.h"
#include "door/console/time_keeping.h"
#include "door/core/door_session.h"
#include "door/platform/host/event_log.h"
#include "door/platform/machine.h"
#include "door/session/door_init.h"

char port_spec[14];

const char* const zark_exit_messages[EXIT_REASON_COUNT] = {
    " ",
    "CARRIER DROPPED! msg\n",
    "Keyboard Timeout msg\n",
    "Sysop return request msg\n",
    "System time expired msg\n",
    "Goobye, hangup msg\n",
};

namespace {

// Texts by door_init result, and what each gets appended: the drop-file
// path, the second command-line argument, or nothing.
enum Appended {
    APPEND_NOTHING,
    APPEND_DROP_PATH,
    APPEND_SECOND_ARG
};

struct StartupMessage {
    const char* text;
    Appended appended;
};

const StartupMessage startup_messages[STARTUP_MESSAGE_COUNT + 1] = {
    {"", APPEND_NOTHING},
    {"Error opening system file - ", APPEND_DROP_PATH},
    {"Error reading system file - ", APPEND_DROP_PATH},
    {"Unknown system file type - ", APPEND_DROP_PATH},
    {"Error opening users file  -", APPEND_SECOND_ARG},
    {"Invalid User Record -", APPEND_SECOND_ARG},
    {"Error reading user record -", APPEND_SECOND_ARG},
    {"Port syntax error: - ", APPEND_NOTHING},
    {"Fossil driver not installed", APPEND_NOTHING},
    {"Out of memory - ", APPEND_NOTHING},
};

}  // namespace

const char* startup_message(int code, const char* drop_path, const char* second_arg, char* buffer) {
    buffer[0] = '\0';
    if (code < 1 || code > STARTUP_MESSAGE_COUNT) return buffer;
    const StartupMessage& m = startup_messages[code];
    std::snprintf(buffer, STARTUP_MESSAGE_SIZE, "%s", m.text);
    const char* arg = m.appended == APPEND_DROP_PATH    ? drop_path
                      : m.appended == APPEND_SECOND_ARG ? second_arg
                                                        : nullptr;
    if (arg != nullptr) {
        size_t used = std::strlen(buffer);
        std::snprintf(buffer + used, STARTUP_MESSAGE_SIZE - used, "%s", arg);
    }
    return buffer;
}

const char* command_line_port_spec(int argc, char** argv, char* buffer) {
    buffer[0] = '\0';
    if (argc == 3) copy_field(buffer, argv[2], sizeof port_spec - 1);
    return buffer;
}

namespace {

void set_runtime_options() {
    hangup_on_carrier_loss = 1;
    door_session.read_users_file = 0;
    door_set_inactivity(1, 3);
    exit_color = 7;
    exit_messages = zark_exit_messages;
    door_program_name = zark_door_name;
}

}  // namespace

int zark_main(int argc, char** argv) {
    set_runtime_options();

    command_line_port_spec(argc, argv, port_spec);

    // No arguments: the BBS reads status 1 as "the door did not run".
    // Standard output stays empty: it may be the caller's line.
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        pc::shutdown();
        std::string usage = usage_text();
        // Started with nothing to run: the BBS's set-up is wrong.
        if (argc < 2) pc::host::event_log_write(usage.substr(0, usage.find('\n')));
        if (argc >= 2 || !pc::stderr_is_callers_line()) std::fputs(usage.c_str(), stderr);
        std::exit(1);
    }
    session_log_end_at_exit();

    ZarkConfig record;
    if (config_read(argv[1], &record) != 0) {
        pc::shutdown();
        pc::sysop_message(config_failure_text(argv[1]));
        std::exit(1);
    }
    pc::sysop_message(config_size_warning(argv[1]));
    config_apply(record);

    // The drop-file path as the configuration holds it: door_init
    // upper-cases its copy in place.
    char configured_drop_path[sizeof zark_settings.drop_path];
    std::memcpy(configured_drop_path, zark_settings.drop_path, sizeof configured_drop_path);
    int rc = door_init(zark_settings.drop_path, port_spec, nullptr);
    if (rc != 0) {
        // The door's output is not set up: plain text on standard output,
        // after the sysop's terminal is given back, so that it stays there;
        // what the sysop can do about it on standard error.
        char text[STARTUP_MESSAGE_SIZE];
        const char* second = argc >= 3 ? argv[2] : "";
        // A drop file that was read (the users file or the port failed
        // after it) named the node: the failure goes in the log under it.
        pc::host::event_log_set_node(std::atoi(door_session.node_text));
        pc::shutdown();
        std::fputs(startup_message(rc, zark_settings.drop_path, second, text), stdout);
        if (isatty(1)) std::fputc('\n', stdout);
        std::fflush(stdout);
        pc::sysop_message(door_init_failure_text(rc, configured_drop_path, second));
        std::exit(1);
    }
    door_initialised = 1;
    session_log_start(configured_drop_path);
    // The session goes on as the door runs it (no carrier: it ends at once),
    // but the sysop learns why a remote caller got nowhere.
    pc::sysop_message(com_connection_warning(configured_drop_path));
    door_session.ansi_enabled = 1;
    std::atexit(door_exit_hook);

    door_set_color(15);
    title_screen();
    main_menu();
    std::exit(0);
}
