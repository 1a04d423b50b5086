#include "door/platform/dev/pic.h"

#include "door/platform/cpu/cpu.h"
#include "door/platform/cpu/notice.h"
#include "door/platform/cpu/ports.h"

namespace pc {

Pic pic;

namespace {

// Highest-priority set bit (IRQ 0 first), or 8 when none.
int highest(uint8_t bits) { return bits ? __builtin_ctz(bits) : 8; }

uint8_t read_requests(void*, uint16_t) { return pic.read_isr ? pic.isr : pic.irr; }
uint8_t read_mask(void*, uint16_t) { return pic.imr; }

constexpr uint8_t NON_SPECIFIC_EOI = 0x20;

void pic_command(uint8_t v) {
    // What every handler writes at its end comes first: the lowest set ISR
    // bit is the highest priority in service.
    if (v == NON_SPECIFIC_EOI) {
        pic.isr = uint8_t(pic.isr & (pic.isr - 1));
        return;
    }
    if (v & 0x10) {
        // ICW1: the BIOS has initialised the controller; the door never does.
        notice_once("8259: re-initialisation (ICW1) ignored");
        return;
    }
    if ((v & 0x18) == 0x08) {  // OCW3
        if (v & 0x02) pic.read_isr = (v & 0x01) != 0;
        if (v & 0x44) notice_once("8259: poll or special mask mode (OCW3) not modelled");
        return;
    }
    // OCW2
    switch (v & 0xE0) {
    case 0x20: {  // non-specific EOI: the highest priority in service
        int irq = highest(pic.isr);
        if (irq < 8) pic.isr = uint8_t(pic.isr & ~(1u << irq));
        break;
    }
    case 0x60:  // specific EOI
        pic.isr = uint8_t(pic.isr & ~(1u << (v & 7)));
        break;
    case 0x00:
    case 0x40:
        break;  // rotate-in-automatic-EOI clear, no-op
    default:
        notice_once("8259: rotating priority (OCW2) not modelled");
        break;
    }
}

void write_command(void*, uint16_t, uint8_t v) { pic_command(v); }
void write_mask(void*, uint16_t, uint8_t v) { pic.imr = v; }

const IrqController controller{pic_acknowledge, &pic.irr, &pic.imr};
void (*acknowledge_hooks[8])() = {};

}  // namespace

void pic_reset() {
    pic = Pic{};
    for (auto& hook : acknowledge_hooks) hook = nullptr;
    map_ports(PIC_COMMAND_PORT, 1, PortHandler{read_requests, write_command, nullptr});
    map_ports(PIC_DATA_PORT, 1, PortHandler{read_mask, write_mask, nullptr});
    set_irq_controller(&controller);
}

void pic_raise(int irq) {
    if (irq < 0 || irq > 7) return;
    uint8_t bit = uint8_t(1u << irq);
    if (!(pic.level & bit)) pic.irr |= bit;
    pic.level |= bit;
}

void pic_lower(int irq) {
    if (irq < 0 || irq > 7) return;
    pic.level = uint8_t(pic.level & ~(1u << irq));
}

void pic_on_acknowledge(int irq, void (*taken)()) {
    if (irq >= 0 && irq <= 7) acknowledge_hooks[irq] = taken;
}

int pic_acknowledge() {
    unsigned requests = pic.irr & ~pic.imr & 0xFFu;
    if (!requests) return -1;  // the common case, asked at every port access
    // The best request, and whether anything in service is of the same or
    // a higher priority (IRQ 0 highest): a set ISR bit at or below it.
    unsigned bit = requests & -requests;
    if (pic.isr & (bit | (bit - 1))) return -1;
    int irq = __builtin_ctz(bit);
    pic.irr = uint8_t(pic.irr & ~bit);
    pic.isr |= bit;
    if (acknowledge_hooks[irq]) acknowledge_hooks[irq]();
    return PIC_VECTOR_BASE + irq;
}

}  // namespace pc
