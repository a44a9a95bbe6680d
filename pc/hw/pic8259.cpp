// The 8259 pair: master 0x20/0x21 on vectors 08h-0Fh, slave 0xA0/0xA1 on 70h-77h cascaded into the
// master's line 2. Fixed priorities, edge-triggered requests, non-specific and specific EOI.
#include "pc/hw/pic8259.h"
#include "pc/chips.h"
#include "pc/hw/hw.h"
#include "pc/hw/hwcore.h"

namespace {

PicPair pics;

constexpr uint8_t CASCADE_LINE = 2;

// The highest-priority unmasked request above everything in service, or -1.
int picBestLine(const Pic8259& pic, uint8_t requests) {
    uint8_t pending = uint8_t(requests & ~pic.imr);
    for (int line = 0; line < 8; ++line) {
        uint8_t bit = uint8_t(1 << line);
        if (pic.isr & bit) return -1;
        if (pending & bit) return line;
    }
    return -1;
}

bool picSlaveRequesting() {
    return picBestLine(pics.slave, pics.slave.irr) >= 0;
}

uint8_t picMasterRequests() {
    uint8_t requests = pics.master.irr;
    if (pics.irq2Direct || picSlaveRequesting()) requests = uint8_t(requests | (1 << CASCADE_LINE));
    return requests;
}

void picEndOfInterrupt(Pic8259& pic, int level) {
    if (level < 0) {
        // Without a level, the lowest-numbered line in service ends. A slave interrupt sets a bit
        // in both controllers, so each needs its own end of interrupt.
        for (int line = 0; line < 8; ++line) {
            if (pic.isr & (1 << line)) {
                pic.isr = uint8_t(pic.isr & ~(1 << line));
                return;
            }
        }
    } else {
        pic.isr = uint8_t(pic.isr & ~(1 << level));
    }
}

void picWriteCommand(Pic8259& pic, uint8_t value) {
    if (value & 0x10) { // ICW1
        pic.initStep = 2;
        pic.needIcw4 = value & 0x01;
        pic.single = value & 0x02;
        pic.irr = 0;
        pic.isr = 0;
        pic.imr = 0;
        pic.readIsr = false;
        return;
    }
    if (value & 0x08) { // OCW3
        // Bit 0 counts only when bit 1 is set: 0x0B selects the isr, 0x0A the irr.
        if (value & 0x02) pic.readIsr = value & 0x01;
        return;
    }
    switch (value >> 5) { // OCW2
    case 1:
    case 5: picEndOfInterrupt(pic, -1); break;
    case 3:
    case 7: picEndOfInterrupt(pic, value & 7); break;
    default: break; // priority rotation is not used by DOS programs of this kind
    }
}

void picWriteData(Pic8259& pic, uint8_t value) {
    switch (pic.initStep) {
    case 2:
        pic.vectorBase = uint8_t(value & 0xF8);
        pic.initStep = pic.single ? (pic.needIcw4 ? 4 : 0) : 3;
        break;
    case 3: pic.initStep = pic.needIcw4 ? 4 : 0; break;
    case 4: pic.initStep = 0; break;
    // Unmasking needs no hwNoteIrqRequest: the dispatcher keeps its pending flag while any
    // request, even a masked one, is recorded.
    default: pic.imr = value; break;
    }
}

Pic8259& picAt(uint16_t port) {
    return (port & 0x80) ? pics.slave : pics.master;
}

uint8_t picRead(uint16_t port) {
    const Pic8259& pic = picAt(port);
    if (port & 1) return pic.imr;
    if (pic.readIsr) return pic.isr;
    return &pic == &pics.master ? picMasterRequests() : pic.irr;
}

void picWrite(uint16_t port, uint8_t value) {
    Pic8259& pic = picAt(port);
    if (port & 1)
        picWriteData(pic, value);
    else
        picWriteCommand(pic, value);
}

} // namespace

const PicPair& picState() {
    return pics;
}

void picReset() {
    pics = {};
    pics.master.vectorBase = PIC_MASTER_VECTOR_BASE;
    pics.slave.vectorBase = PIC_SLAVE_VECTOR_BASE;
    pics.master.imr = 0xF8; // IRQ 0, 1 and 2 open, as a BIOS leaves them
    pics.slave.imr = 0xFF;
    hwClaimPorts(PIC_MASTER_COMMAND, 2, picRead, picWrite);
    hwClaimPorts(PIC_SLAVE_COMMAND, 2, picRead, picWrite);
}

void hwRaiseIrq(uint8_t irq) {
    hwNoteIrqRequest();
    // IRQ 2 has its own flag, so that picAcknowledge can tell it from a slave request. Raising a
    // line again before it is acknowledged still leaves one request.
    if (irq == CASCADE_LINE)
        pics.irq2Direct = true;
    else if (irq < 8)
        pics.master.irr = uint8_t(pics.master.irr | (1 << irq));
    else if (irq < 16)
        pics.slave.irr = uint8_t(pics.slave.irr | (1 << (irq - 8)));
}

bool picAnyRequest() {
    return pics.irq2Direct || (pics.master.irr | pics.slave.irr) != 0;
}

bool picHasRequest() {
    if (!picAnyRequest()) return false;
    return picBestLine(pics.master, picMasterRequests()) >= 0;
}

int picAcknowledge() {
    int line = picBestLine(pics.master, picMasterRequests());
    if (line < 0) return -1;
    pics.master.isr = uint8_t(pics.master.isr | (1 << line));
    if (line != CASCADE_LINE) {
        pics.master.irr = uint8_t(pics.master.irr & ~(1 << line));
        return pics.master.vectorBase + line;
    }
    int slaveLine = picBestLine(pics.slave, pics.slave.irr);
    if (slaveLine >= 0) {
        pics.slave.irr = uint8_t(pics.slave.irr & ~(1 << slaveLine));
        pics.slave.isr = uint8_t(pics.slave.isr | (1 << slaveLine));
        return pics.slave.vectorBase + slaveLine;
    }
    pics.irq2Direct = false;
    return pics.master.vectorBase + CASCADE_LINE;
}
