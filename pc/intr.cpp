// The software interrupts the programs call: DOS 21h, DesqView's 15h interface and Windows' 2Fh,
// answered as the configured multitasker would.
#include "pc/config.h"
#include "pc/hw/hwcore.h"
#include "pc/pc.h"
#include "pc/pcinternal.h"

namespace {

// Enough for a test to see a few hundred passes of a loop; older calls are dropped in halves.
constexpr size_t LOG_LIMIT = 4096;

struct IntrState {
    std::vector<SoftwareInterruptCall> log;
};
IntrState intrState;

void intrDos(Registers& regs) {
    if (regs.ax == 0x2B01 && regs.cx == 0x4445 && regs.dx == 0x5351 &&
        pcConfig().multitasker == MultitaskerKind::DesqView) {
        regs.setAl(0);
        regs.bx = uint16_t(pcConfig().mtMajor << 8 | pcConfig().mtMinor);
        return;
    }
    // DOS's own answer to function 2Bh with that date: not valid.
    if (regs.ah() == 0x2B) regs.setAl(0xFF);
}

void intrSystem(Registers& regs) {
    // DesqView keeps every register for these; giving up the slice lets the machine's time move.
    if (regs.ax == 0x1000) pcIdle();
}

void intrMultiplex(Registers& regs) {
    if (regs.ax != 0x1600) return;
    const MachineConfig& config = pcConfig();
    switch (config.multitasker) {
    case MultitaskerKind::WindowsEnhanced:
        regs.setAl(config.mtMajor);
        regs.setAh(config.mtMinor);
        break;
    case MultitaskerKind::Windows386: regs.setAl(0xFF); break;
    case MultitaskerKind::WindowsStandard:
    case MultitaskerKind::DesqView:
    case MultitaskerKind::None: regs.setAl(0); break;
    }
}

} // namespace

void intrReset() {
    intrState = {};
}

void intr(uint8_t number, Registers& regs) {
    SoftwareInterruptCall call;
    call.number = number;
    call.in = regs;
    switch (number) {
    case 0x21: intrDos(regs); break;
    case 0x15: intrSystem(regs); break;
    case 0x2F: intrMultiplex(regs); break;
    default: break;
    }
    call.out = regs;
    if (intrState.log.size() >= LOG_LIMIT)
        intrState.log.erase(intrState.log.begin(), intrState.log.begin() + LOG_LIMIT / 2);
    intrState.log.push_back(call);
    hwDispatchInterrupts();
}

const std::vector<SoftwareInterruptCall>& pcSoftwareInterruptLog() {
    return intrState.log;
}
void pcClearSoftwareInterruptLog() {
    intrState.log.clear();
}
