#include "app/session_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/config.h"
#include "app/list_views.h"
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
    // A send that found the carrier gone with its output held gets no
    // reason from door_exit; the line was lost all the same.
    if (carrier_lost) return "the carrier was lost";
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

std::string quoted(const ZarkEntry& e, const ZarkField& f) {
    char text[72];
    zark_field_text(e, f, text);
    return "'" + utf8(text, sizeof text) + "'";
}

std::string caller() { return utf8(door_session.caller_full_name); }

// "entry 3 (DOE, JOHN)"; 0 is no number.
std::string entry_words(int number, const ZarkEntry& e) {
    char name[ENTRY_NAME_SIZE];
    entry_name(e, name);
    std::string words = number > 0 ? "entry " + std::to_string(number) + " " : "";
    return words + "(" + utf8(name, sizeof name) + ")";
}

// Every field that holds something, as an add made it or a delete took it.
std::string all_fields(const ZarkEntry& e) {
    std::string out;
    char text[72];
    for (const ZarkField& f : ZARK_FIELDS) {
        if (zark_field_text(e, f, text)[0] == '\0') continue;
        out += (out.empty() ? "" : ", ") + std::string(f.name) + " " + quoted(e, f);
    }
    return out.empty() ? "no field set" : out;
}

std::string changed_fields(const ZarkSavedChange& c) {
    std::string out;
    char a[72], b[72];
    for (int i = 0; i < ZARK_FIELD_COUNT; i++) {
        const ZarkField& f = ZARK_FIELDS[i];
        if (std::strcmp(zark_field_text(c.before, f, a), zark_field_text(c.after, f, b)) == 0)
            continue;
        if (!out.empty()) out += ", ";
        out += std::string(f.name) + " " + quoted(c.before, f) + " -> " + quoted(c.after, f);
        if (c.both_changed & (1u << i))
            out += " (changed elsewhere too, from " + quoted(c.seen, f) +
                   " as this node had read it; this later save's value kept)";
    }
    return out;
}

std::string saved_line(const ZarkSavedChange& c) {
    switch (c.kind) {
    case ZARK_CHANGE_ADD:
        return " added " + entry_words(c.number, c.after) + ": " + all_fields(c.after);
    case ZARK_CHANGE_EDIT:
        return " edited " + entry_words(c.number, c.after) + ": " + changed_fields(c);
    case ZARK_CHANGE_DELETE:
        if (c.number <= 0)
            return " deleted " + entry_words(0, c.before) +
                   ", which another program had deleted or changed already: nothing was taken "
                   "out";
        return " deleted " + entry_words(c.number, c.before) + ": " + all_fields(c.before);
    }
    return std::string();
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

void session_log_saved() {
    const ZarkSaveReport& r = zark_list_last_save();
    for (int i = 0; i < r.count; i++)
        pc::host::event_log_write(caller() + saved_line(r.changes[i]));
}

void session_log_save_failed(const ZarkChange& change, ZarkSaveResult result) {
    std::string why = result == ZARK_SAVE_FULL
                          ? std::string("with other nodes' entries the list would pass 100")
                          : std::string(zark_list_save_failure());
    std::string line = caller() + " could not save ";
    switch (change.kind) {
    case ZARK_CHANGE_ADD:
        line += "the new " + entry_words(0, change.entry) + ": " + why + "; it was not added";
        break;
    case ZARK_CHANGE_EDIT:
        line += "the edit of " + entry_words(change.index + 1, change.entry) + ": " + why +
                "; the change stays in this node's list for its next save";
        break;
    case ZARK_CHANGE_DELETE:
        line += "the delete of " + entry_words(change.index + 1, change.entry) + ": " + why +
                "; the entry stays";
        break;
    }
    pc::host::event_log_write(line);
}

void session_log_wrong_password() {
    pc::host::event_log_write(caller() + " gave a wrong maintenance password");
}

void session_log_bulletins(const BulletinsResult& result) {
    if (!result.list_read) return;
    std::string plain = utf8(zark_settings.bulletin_path),
                ansi = utf8(zark_settings.bulletin_ansi_path);
    std::string from = " from " + std::to_string(result.entries) + " entries";
    std::string line = caller() + " quit: ";
    if (result.plain_written && result.ansi_written)
        line += "the bulletins " + plain + " and " + ansi + " were written" + from;
    else if (result.plain_written || result.ansi_written)
        line += "the bulletin " + (result.plain_written ? plain : ansi) + " was written" + from +
                "; " + (result.plain_written ? ansi : plain) +
                " could not be written and was left as it was";
    else
        line += "neither bulletin could be written; " + plain + " and " + ansi +
                " were left as they were";
    pc::host::event_log_write(line);
}
