// The software interrupts the programs call: DOS 21h, DesqView's 15h interface and Windows' 2Fh,
// answered as the configured multitasker would.
#include "pc/config.h"
#include "pc/hw/hwcore.h"
#include "pc/pc.h"
#include "pc/pcinternal.h"

#include <array>
#include <vector>

namespace {

// Enough for a test to see a few hundred passes of a loop; older calls are dropped in halves.
constexpr size_t LOG_LIMIT = 4096;

// The calls go into a fixed ring at no cost beyond a copy; the log a test asks for is built from it
// only then, holding exactly what a list trimmed by halves at the limit would hold.
// The flag comes first: every call reads it, and behind the ring it would sit on a line of its own.
struct IntrState {
    bool logging = false;
    uint64_t calls = 0; // since the last clearing
    std::array<SoftwareInterruptCall, LOG_LIMIT> ring{};
    std::vector<SoftwareInterruptCall> view;
};
IntrState intrState;

size_t intrLogSize(uint64_t calls) {
    if (calls <= LOG_LIMIT) return size_t(calls);
    return LOG_LIMIT / 2 + size_t((calls - LOG_LIMIT - 1) % (LOG_LIMIT / 2)) + 1;
}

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

void intrAnswer(uint8_t number, Registers& regs) {
    switch (number) {
    case 0x21: intrDos(regs); break;
    case 0x15: intrSystem(regs); break;
    case 0x2F: intrMultiplex(regs); break;
    default: break;
    }
}

// Apart from intr, so that a call with no log (every program's own machine) pays for no copy.
[[gnu::noinline]] void intrLogged(uint8_t number, Registers& regs) {
    // The registers are copied only here: a copy of fields just written costs a stall.
    const Registers in = regs;
    intrAnswer(number, regs);
    // Stored after the call: one made from within it (an idle point's interrupts) comes first.
    intrState.ring[intrState.calls % LOG_LIMIT] = SoftwareInterruptCall{number, in, regs};
    intrState.calls += 1;
}

} // namespace

void intrReset(bool logging) {
    intrState.calls = 0;
    intrState.view.clear();
    intrState.logging = logging;
}

void intr(uint8_t number, Registers& regs) {
    if (intrState.logging)
        intrLogged(number, regs);
    else
        intrAnswer(number, regs);
    hwDispatchInterrupts();
}

const std::vector<SoftwareInterruptCall>& pcSoftwareInterruptLog() {
    size_t size = intrLogSize(intrState.calls);
    intrState.view.resize(size);
    for (size_t i = 0; i < size; ++i)
        intrState.view[i] = intrState.ring[(intrState.calls - size + i) % LOG_LIMIT];
    return intrState.view;
}
void pcClearSoftwareInterruptLog() {
    intrState.calls = 0;
}
