// The master 8259 interrupt controller as the BIOS leaves it: initialised,
// vector base 08h, fixed priority (IRQ 0 highest), edge-triggered inputs.
// Ports: 20h command (OCW2 end-of-interrupt, OCW3 register select) and the
// selected IRR or ISR on read; 21h the interrupt mask (IMR).
#pragma once
#include <cstdint>

namespace pc {

constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint16_t PIC_DATA_PORT = 0x21;
constexpr uint8_t PIC_VECTOR_BASE = 0x08;
// Timer, keyboard, cascade and floppy open; the serial lines stay masked
// until a driver opens them.
constexpr uint8_t PIC_BOOT_MASK = 0xB8;

struct Pic {
    uint8_t irr = 0;  // requests latched by a rising edge
    uint8_t isr = 0;  // in service, cleared by an end-of-interrupt
    uint8_t imr = PIC_BOOT_MASK;
    uint8_t level = 0;      // input lines as the devices drive them
    bool read_isr = false;  // OCW3: port 20h reads ISR instead of IRR
};

extern Pic pic;

// Back to the BIOS state; maps ports 20h-21h and becomes the CPU's
// interrupt controller.
void pic_reset();

// Device side: drive an input line. A rising edge latches the request;
// the request stays latched until acknowledged, even if the line drops.
void pic_raise(int irq);
void pic_lower(int irq);

// A device that must not lose requests while one is still latched (the
// timer after a long wait) is told when the CPU takes its line's request.
void pic_on_acknowledge(int irq, void (*taken)());

// CPU side: best unmasked request of higher priority than everything in
// service, moved into service; the vector (8 + irq) or -1.
int pic_acknowledge();

}  // namespace pc
