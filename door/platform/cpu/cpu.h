// The virtual CPU: interrupt flag, vector table, software interrupts and
// hardware interrupt delivery. There are no threads: an IRQ is delivered only
// at a platform entry point (port I/O, software interrupt, sti, delay, idle)
// while the interrupt flag is set, exactly where a real 8086 could take it.
#pragma once
#include <cstdint>

namespace pc {

// Register record of one software interrupt. Byte halves are reached through
// the accessors so that a handler reads like its assembly original.
struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    void* ptr = nullptr;               // DS:DX
    void* ptr2 = nullptr;              // ES:BX or ES:DI where a service says so
    void (*handler)(Regs&) = nullptr;  // vector services: DS:DX in, ES:BX out
    bool carry = false;

    uint8_t ah() const { return uint8_t(ax >> 8); }
    uint8_t al() const { return uint8_t(ax); }
    uint8_t bh() const { return uint8_t(bx >> 8); }
    uint8_t bl() const { return uint8_t(bx); }
    uint8_t ch() const { return uint8_t(cx >> 8); }
    uint8_t cl() const { return uint8_t(cx); }
    uint8_t dh() const { return uint8_t(dx >> 8); }
    uint8_t dl() const { return uint8_t(dx); }
    void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
    void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
    void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
    void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
    void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
    void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
    void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }
    void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
};

// One vector-table entry: a far pointer on the real machine, a plain
// function here. Hardware handlers get an empty record and ignore it.
using IntHandler = void (*)(Regs&);

// Interrupt flag.
void cli();
void sti();  // delivers whatever became pending meanwhile
bool interrupts_enabled();

// PUSHF / CLI ... POPF: interrupts off for a short critical section, then
// the flag as the caller had it (a handler that runs with it clear keeps it).
bool save_flags_cli();
void restore_flags(bool enabled);

// Raw vector table. The door goes through the DOS get/set-vector services
// (dos.h); these are for the platform's own boot and for tests.
IntHandler vector(uint8_t n);
void set_vector(uint8_t n, IntHandler h);

// Software interrupt: an entry point (pending IRQs are delivered first), then
// the handler in the table runs. The caller's interrupt flag is kept: a real
// INT clears it, but every BIOS and DOS service re-enables it at once, so the
// net effect for the door is the same and handlers stay simpler.
void int86(uint8_t n, Regs& r);

// Entry point: deliver pending hardware interrupts if the flag allows.
// Called by every port access, software interrupt, sti, delay and idle.
void service_interrupts();
// Delivery alone, without looking for due events.
void deliver_interrupts();

// Source of hardware interrupts (the 8259 model registers itself).
struct IrqController {
    // Highest-priority deliverable request, acknowledged (moved into service);
    // returns the vector to run, or -1 when nothing can be delivered now.
    int (*acknowledge)();
    // Its latched requests and its mask, where the CPU can see them without
    // a call: with no request left unmasked nothing can be delivered.
    const uint8_t* requests;
    const uint8_t* mask;
};
void set_irq_controller(const IrqController* pic);

// What the CPU looks at before it asks the controller anything.
struct InterruptGate {
    bool if_flag = false;
    const uint8_t* requests;
    const uint8_t* mask;
};
extern InterruptGate interrupt_gate;
// False when no hardware interrupt can be taken now: the flag is clear, or
// no request is latched that the mask lets through (one that priority still
// holds back answers true, and the controller then refuses it).
[[gnu::always_inline]] inline bool interrupt_could_be_taken() {
    const InterruptGate& g = interrupt_gate;
    return g.if_flag && (*g.requests & ~*g.mask) != 0;
}

// Back to power-on state: flag clear, every vector an empty handler (iret),
// no controller. Tests call it between cases.
void cpu_reset();

}  // namespace pc
