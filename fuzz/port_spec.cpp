// The port specification (PORT:address:irq or PORT:F...:n) from either
// argument: a result of 0, 7 or 8; a custom port only with an IRQ the
// master 8259 serves and its vector and mask bit to match; a refusal
// leaves the session local; text without PORT changes nothing. The port is
// then opened and closed as door_init would.
#define FUZZ_TARGET_NAME "port_spec"
#include <cstring>
#include <string>

#include "door/core/com_state.h"
#include "door/core/door_session.h"
#include "door/platform/dos/dos.h"
#include "door/serial/com.h"
#include "fuzz/harness.h"

namespace zark_fuzz {
namespace {

bool names_port(const std::string& arg) {
    std::string head = arg.substr(0, 15);
    for (char& c : head)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return head.find("PORT") != std::string::npos;
}

}  // namespace

void check_port_spec(const uint8_t* data, size_t size) {
    Input in(data, size);
    const uint8_t options = in.byte();
    const std::string first = in.text(24);
    const std::string second = in.text(24);

    begin_input();
    DoorSession& s = door_session;
    s.com_port = int16_t(options % 5);
    const int rc = parse_port_spec((options & 0x10) ? nullptr : first.c_str(), second.c_str());
    FUZZ_CHECK(rc == 0 || rc == 7 || rc == 8, "a port result from the table");
    const bool any = (!(options & 0x10) && names_port(first)) || names_port(second);
    if (!any) {
        FUZZ_CHECK(
            rc == 0 && !com_state.custom_port && !com_state.use_fossil && s.com_port == options % 5,
            "text without PORT changes nothing");
    }
    if (rc != 0) FUZZ_CHECK(s.local_mode == 1, "a refused port leaves the session local");
    if (rc == 0 && com_state.custom_port) {
        const int irq = com_state.port_irq;
        FUZZ_CHECK(irq >= 0 && irq < 8 && com_state.irq_vector == 8 + irq &&
                       com_state.irq_mask_bit == (1u << irq),
                   "a custom port's IRQ is one of the master 8259's, vector and mask to match");
    }
    const pc::IntHandler timer = pc::dos_get_vector(0x08);
    com_open(s.com_port);
    com_close();
    FUZZ_CHECK(pc::dos_get_vector(0x08) == timer && !com_state.vectors_hooked,
               "closing the port puts the vectors back");
    end_input();
}

}  // namespace zark_fuzz
