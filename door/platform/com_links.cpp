#include "door/platform/com_links.h"

#include "door/platform/dev/line.h"
#include "door/platform/host/caller_charset.h"
#include "door/platform/host/connection.h"
#include "door/platform/host/host.h"
#include "door/platform/machine.h"

namespace pc {
namespace {

// How long the last screen may take to reach the caller at the end.
constexpr int CLOSE_WAIT_MS = 3000;

struct ComLink {
    host::Connection* conn = nullptr;
    bool device = false;  // a serial device: its own lines, its own modem
    Modem modem;
};

ComLink links[SERIAL_PORTS];

// Modem -> connection.
size_t link_send(void* ctx, const uint8_t* data, size_t len) {
    return host::connection_send(static_cast<ComLink*>(ctx)->conn, data, len);
}
void link_hang_up(void* ctx) { host::connection_hang_up(static_cast<ComLink*>(ctx)->conn); }
void link_outputs(void* ctx, bool dtr, bool rts) {
    host::connection_set_outputs(static_cast<ComLink*>(ctx)->conn, dtr, rts);
}
void link_input_room(void* ctx) { host::connection_input_room(static_cast<ComLink*>(ctx)->conn); }

// Connection -> modem.
size_t conn_received(void* ctx, const uint8_t* data, size_t len) {
    return modem_receive(static_cast<ComLink*>(ctx)->modem, data, len);
}
size_t conn_room(void* ctx) { return modem_rx_free(static_cast<ComLink*>(ctx)->modem); }
bool any_call_up() {
    for (const ComLink& l : links)
        if (host::connection_up(l.conn)) return true;
    return false;
}

// The caller went away. A real serial line keeps a real modem's timings:
// its carrier may come back, and the modem must see DTR drop for as long
// as the door holds it down. A socket or a terminal that closed is gone
// for good, and the virtual modem answers at once, so every wait the door
// has left (its carrier checks, the hang-up steps, the last pauses) is a
// wait for nobody: the clock hurries through them.
void conn_closed(void* ctx) {
    ComLink& l = *static_cast<ComLink*>(ctx);
    modem_disconnect(l.modem);
    if (!l.device && !any_call_up()) host::clock_hurry();
}
void conn_writable(void* ctx) { modem_link_ready(static_cast<ComLink*>(ctx)->modem); }
void conn_collect(void* ctx) { modem_send_gathered(static_cast<ComLink*>(ctx)->modem); }
void conn_lines(void* ctx, bool dcd, bool cts, bool dsr, bool ri) {
    LineInputs in;
    in.dcd = dcd;
    in.cts = cts;
    in.dsr = dsr;
    in.ri = ri;
    modem_set_device_lines(static_cast<ComLink*>(ctx)->modem, in);
}

}  // namespace

std::string com_links_open(const MachineConfig& cfg) {
    com_links_close();
    for (int i = 0; i < SERIAL_PORTS; ++i) {
        const host::ConnectionSpec& wanted = cfg.com[size_t(i)];
        if (wanted.kind == host::ConnectionKind::None) continue;
        std::string name = "DOORPC_COM" + std::to_string(i + 1);
        std::string err;
        links[i].conn = host::connection_open(wanted, name.c_str(), &err);
        links[i].device = wanted.kind == host::ConnectionKind::Tty;
        if (!links[i].conn) {
            com_links_close();
            return name + ": " + err;
        }
        host::connection_set_charset(links[i].conn, cfg.com_charset[size_t(i)], name);
    }
    return std::string();
}

void com_links_attach() {
    bool any = false;
    for (int i = 0; i < SERIAL_PORTS; ++i) {
        ComLink& l = links[i];
        if (!l.conn) continue;
        any = true;
        // The connection writes before every wait of the clock and asks
        // the modem for what it gathered first (conn_collect).
        ModemLink link{link_send, link_hang_up, link_outputs, link_input_room, &l, true};
        modem_attach(l.modem, *serial_line(i + 1),
                     l.device ? ModemKind::Direct : ModemKind::Virtual, link);
        // A device without modem lines (a pty pair, a bare cable) counts as
        // a line that is up while the device is there.
        if (l.device && !host::connection_has_lines(l.conn)) {
            LineInputs on;
            on.dcd = on.cts = on.dsr = true;
            modem_set_device_lines(l.modem, on);
        }
        line_set_inputs_polled(*serial_line(i + 1), l.device && host::connection_has_lines(l.conn));
        modem_connect(l.modem);
        host::ConnectionEvents ev{conn_received, conn_room,    conn_closed, conn_writable,
                                  conn_lines,    conn_collect, &l};
        host::connection_start(l.conn, ev);
    }
    host::set_hangup_drops_carrier(any);
}

void com_links_close() {
    for (int i = 0; i < SERIAL_PORTS; ++i) {
        ComLink& l = links[i];
        if (!l.conn) continue;
        line_set_inputs_polled(*serial_line(i + 1), false);
        host::connection_close(l.conn, host::told_to_end_now() ? 0 : CLOSE_WAIT_MS);
        l.conn = nullptr;
        modem_detach(l.modem);
    }
    host::set_hangup_drops_carrier(false);
}

void com_link_release(int n) {
    if (n < 1 || n > SERIAL_PORTS || !links[n - 1].conn) return;
    ComLink& l = links[n - 1];
    line_set_inputs_polled(*serial_line(n), false);
    host::connection_close(l.conn, 0);
    l.conn = nullptr;
    modem_detach(l.modem);
}

Modem* com_link_modem(int n) {
    if (n < 1 || n > SERIAL_PORTS || !links[n - 1].conn) return nullptr;
    return &links[n - 1].modem;
}

}  // namespace pc
