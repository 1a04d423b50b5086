#include "app/session_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/session_end.h"
#include "door/core/com_state.h"
#include "door/core/door_session.h"
#include "door/core/runtime_flags.h"
#include "door/platform/host/cp437.h"
#include "door/platform/host/event_log.h"
#include "door/platform/machine.h"

namespace {

// Text the door keeps in code page 437, as the sysop's terminal shows it;
// the PC's pictures stand for control bytes, so none acts on a terminal.
std::string utf8(const char* text, size_t most) {
    std::string out;
    for (size_t i = 0; i < most && text[i]; ++i)
        pc::host::append_utf8(out, pc::host::cp437_glyph(uint8_t(text[i])));
    return out;
}

template <size_t N>
std::string utf8(const char (&field)[N]) {
    return utf8(field, N);
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// By DropKind.
const char* const DROP_KIND_NAMES[] = {
    "no drop file", "PCBOARD.SYS", "CALLINFO.BBS", "DORINFOn.DEF",
    "DOOR.SYS",     "GENERIC.SYS", "DOOR32.SYS",
};

const char* drop_kind_name() {
    size_t kind = size_t(door_session.drop_kind);
    return kind < sizeof DROP_KIND_NAMES / sizeof DROP_KIND_NAMES[0] ? DROP_KIND_NAMES[kind] : "?";
}

// The COM port (1..4) whose line the session drives; 0 when none.
int session_port() {
    if (door_session.local_mode) return 0;
    if (com_state.use_fossil) return door_session.com_port + 1;  // the driver's COM1 is 0
    if (com_state.custom_port) return pc::com_port_at(com_state.port_base);
    return door_session.com_port;
}

std::string port_words() {
    char text[64];
    if (com_state.use_fossil)
        std::snprintf(text, sizeof text, "FOSSIL port %d", door_session.com_port + 1);
    else if (com_state.custom_port)
        std::snprintf(text, sizeof text, "the UART at %Xh, IRQ %d", unsigned(com_state.port_base),
                      int(com_state.port_irq));
    else
        std::snprintf(text, sizeof text, "COM%d", int(door_session.com_port));
    std::string words = text;
    std::string rate = trimmed(utf8(door_session.connect_speed));
    if (!rate.empty()) words += " at " + rate + " bps";
    return words;
}

// The setting behind the port; what is missing the start-up warning says.
std::string connection_words(int port) {
    std::string text = pc::com_connection_text(port);
    return text == "none" ? "no connection" : "DOORPC_COM" + std::to_string(port) + "=" + text;
}

const char* reason_words(int status) {
    if (!door_initialised) return "the door did not start";
    switch (exit_reason) {
    case EXIT_CARRIER_LOST:
        return "the carrier was lost";
    case EXIT_KEYBOARD_TIMEOUT:
        return "keyboard timeout";
    case EXIT_SYSOP_RETURN:
        return "the sysop asked for the caller's return";
    case EXIT_TIME_EXPIRED:
        return "the caller's time ran out";
    case EXIT_GOODBYE:
        return "the caller said goodbye";
    default:
        break;
    }
    if (door_ending) return nullptr;  // a break: a signal, or the sysop's Ctrl-C
    return status == 0 ? "the caller returned to the BBS" : "the session ended";
}

void log_end(int status, void*) {
    const char* reason = reason_words(status);
    std::string words;
    if (reason) {
        words = reason;
    } else {
        std::string signal = pc::ending_signal();
        words = signal.empty() ? "a break" : signal;
    }
    pc::host::event_log_write("end: " + words + ", exit status " + std::to_string(status & 0xFF));
}

std::string name_fields(const ZarkEntry& e) {
    return "first '" + utf8(e.first_name) + "', last '" + utf8(e.last_name) + "', alias '" +
           utf8(e.alias) + "'";
}

}  // namespace

void session_log_start(const char* drop_path) {
    pc::host::event_log_set_node(std::atoi(door_session.node_text));
    std::string line = std::string("start: ") + drop_kind_name() + " " +
                       utf8(drop_path, std::strlen(drop_path)) + ", caller " +
                       utf8(door_session.caller_full_name) + ", " +
                       std::to_string(door_session.minutes_left) + " minutes left, ";
    if (door_session.local_mode)
        line += "local logon";
    else
        line += port_words() + ", " + connection_words(session_port());
    pc::host::event_log_write(line);
    for (int n = 1; n <= 4; ++n)
        if (pc::com_port_unused(n))
            pc::host::event_log_write("COM" + std::to_string(n) + " went unused (" +
                                      connection_words(n) +
                                      "): the drop file is for a local logon");
}

void session_log_end_at_exit() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    on_exit(log_end, nullptr);
}

void session_log_list_change(ZarkChangeKind kind, int number, const ZarkEntry* before,
                             const ZarkEntry* after) {
    std::string line = utf8(door_session.caller_full_name);
    std::string entry = " entry " + std::to_string(number) + ": ";
    switch (kind) {
    case ZARK_CHANGE_ADD:
        line += " added" + entry + name_fields(*after);
        break;
    case ZARK_CHANGE_EDIT:
        line += " edited" + entry + name_fields(*before) + " -> " + name_fields(*after);
        break;
    case ZARK_CHANGE_DELETE:
        line += " deleted" + entry + name_fields(*before);
        break;
    }
    pc::host::event_log_write(line);
}
