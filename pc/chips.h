// The interrupt controllers' and the interval timer's ports and values, as a DOS program that
// programs them names them: the driver, the timer service and the engine write these, and the
// emulated chips answer them.
#pragma once

#include <cstdint>

// The 8259 pair: the master serves IRQ 0-7 on vectors 08h-0Fh, the slave IRQ 8-15 on 70h-77h
// through the master's line 2.
constexpr uint16_t PIC_MASTER_COMMAND = 0x20;
constexpr uint16_t PIC_MASTER_MASK = 0x21;
constexpr uint16_t PIC_SLAVE_COMMAND = 0xA0;
constexpr uint16_t PIC_SLAVE_MASK = 0xA1;
constexpr uint8_t PIC_EOI = 0x20; // non-specific end of interrupt, written to a command port
constexpr uint8_t PIC_MASTER_VECTOR_BASE = 0x08;
constexpr uint8_t PIC_SLAVE_VECTOR_BASE = 0x70;
constexpr uint8_t PIC_MASK_ALL = 0xFF;

constexpr uint8_t IRQ_TIMER = 0;
constexpr uint8_t IRQ_KEYBOARD = 1;

// The mask port of the controller that serves an IRQ line, and the line's bit there.
constexpr uint16_t picMaskPort(uint8_t irq) {
    return irq < 8 ? PIC_MASTER_MASK : PIC_SLAVE_MASK;
}
constexpr uint8_t picMaskBit(uint8_t irq) {
    return uint8_t(1u << (irq & 7));
}
// The interrupt vector an IRQ line arrives on.
constexpr uint8_t picVector(uint8_t irq) {
    return irq < 8 ? uint8_t(PIC_MASTER_VECTOR_BASE + irq) : uint8_t(PIC_SLAVE_VECTOR_BASE + (irq - 8));
}

// The 8254: counter 0 drives IRQ 0 at PIT_INPUT_HZ / divisor.
constexpr uint32_t PIT_INPUT_HZ = 1193182;
constexpr uint16_t PIT_COUNTER0 = 0x40;
constexpr uint16_t PIT_CONTROL = 0x43;
// Counter 0, low byte then high byte, mode 3 (square wave), binary.
constexpr uint8_t PIT_COUNTER0_SQUARE_WAVE = 0x36;
