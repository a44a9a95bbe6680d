// The 8259 interrupt controller pair as a register record, for the core and its tests.
#pragma once

#include <cstdint>

struct Pic8259 {
    uint8_t irr = 0;        // requests latched on their edges
    uint8_t isr = 0;        // in service until an end of interrupt
    uint8_t imr = 0xFF;     // masked lines
    uint8_t vectorBase = 0; // ICW2
    uint8_t initStep = 0;   // 0: operating; 2..4: the ICW expected next
    bool needIcw4 = false;
    bool single = false;
    bool readIsr = false; // OCW3: which register a read of the command port returns
};

struct PicPair {
    Pic8259 master;
    Pic8259 slave;
    bool irq2Direct = false; // a card on IRQ 2 raises the master's line 2 itself
};

const PicPair& picState();
