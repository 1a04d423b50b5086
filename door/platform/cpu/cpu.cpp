#include "door/platform/cpu/cpu.h"

#include "door/platform/cpu/clock.h"

namespace pc {
namespace {

void iret(Regs&) {}

struct CpuState {
    IntHandler vectors[256] = {};
    const IrqController* pic = nullptr;
};

// Without a controller nothing is ever requested.
constexpr uint8_t NO_REQUESTS = 0x00, ALL_MASKED = 0xFF;

constexpr CpuState power_on() {
    CpuState c;
    for (auto& v : c.vectors) v = iret;
    return c;
}

// Constant-initialised: a delivery from a static constructor finds the table.
CpuState cpu_state = power_on();

CpuState& cpu() { return cpu_state; }

}  // namespace

InterruptGate interrupt_gate{false, &NO_REQUESTS, &ALL_MASKED};

void cli() { interrupt_gate.if_flag = false; }

void sti() {
    interrupt_gate.if_flag = true;
    if (interrupt_could_be_taken() || event_could_be_due()) service_interrupts();
}

bool interrupts_enabled() { return interrupt_gate.if_flag; }

bool save_flags_cli() {
    bool was = interrupt_gate.if_flag;
    cli();
    return was;
}

void restore_flags(bool enabled) {
    if (enabled) sti();
}

IntHandler vector(uint8_t n) { return cpu().vectors[n]; }

void set_vector(uint8_t n, IntHandler h) { cpu().vectors[n] = h ? h : iret; }

void int86(uint8_t n, Regs& r) {
    if (interrupt_could_be_taken() || event_could_be_due()) service_interrupts();
    cpu().vectors[n](r);
}

namespace {

void deliver_pending() {
    CpuState& c = cpu();
    // Each pass takes the best request the controller will give; a handler
    // that enables interrupts may be interrupted by a higher priority (the
    // controller refuses equal or lower ones while one is in service).
    while (interrupt_could_be_taken()) {
        int vec = c.pic->acknowledge();
        if (vec < 0) break;
        Regs none;
        interrupt_gate.if_flag = false;  // handlers start with the flag clear
        c.vectors[uint8_t(vec)](none);
        interrupt_gate.if_flag = true;  // IRET restores the interrupted flag
    }
}

}  // namespace

void service_interrupts() {
    // Due events one at a time, each followed by delivery: two timer ticks
    // that fell due together are two interrupts, not one latched request.
    deliver_pending();
    while (run_one_due_event()) deliver_pending();
}

void deliver_interrupts() { deliver_pending(); }

void set_irq_controller(const IrqController* pic) {
    cpu().pic = pic;
    interrupt_gate.requests = pic ? pic->requests : &NO_REQUESTS;
    interrupt_gate.mask = pic ? pic->mask : &ALL_MASKED;
}

void cpu_reset() {
    CpuState& c = cpu();
    for (auto& v : c.vectors) v = iret;
    set_irq_controller(nullptr);
    interrupt_gate.if_flag = false;
}

}  // namespace pc
