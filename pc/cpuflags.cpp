// FLAGS and EFLAGS as the configured processor class shows the bits its class test toggles.
#include "pc/config.h"
#include "pc/pc.h"
#include "pc/pcinternal.h"

namespace {

constexpr uint32_t FLAGS_HIGH_NIBBLE = 0xF000; // IOPL and NT on a 286 or later; always set on an 8086
constexpr uint32_t EFLAGS_AC = 0x40000;        // alignment check: writable only from the 486 on
constexpr uint32_t FLAGS_RESERVED_ONE = 0x0002;

struct CpuState {
    uint32_t eflags = 0x0202;
};
CpuState cpu;

uint32_t cpuShown(uint32_t value) {
    switch (pcConfig().cpu) {
    case CpuClass::I8086: return (value & 0xFFFF) | FLAGS_HIGH_NIBBLE | FLAGS_RESERVED_ONE;
    case CpuClass::I286: return (value & 0xFFFF & ~FLAGS_HIGH_NIBBLE) | FLAGS_RESERVED_ONE;
    case CpuClass::I386: return (value & ~EFLAGS_AC) | FLAGS_RESERVED_ONE;
    case CpuClass::I486: break;
    }
    return value | FLAGS_RESERVED_ONE;
}

} // namespace

void cpuReset() {
    cpu = {};
}

uint16_t cpuReadFlags() {
    return uint16_t(cpuShown(cpu.eflags));
}
void cpuWriteFlags(uint16_t flags) {
    cpu.eflags = cpuShown((cpu.eflags & 0xFFFF0000) | flags);
}
uint32_t cpuReadEflags() {
    return cpuShown(cpu.eflags);
}
void cpuWriteEflags(uint32_t eflags) {
    cpu.eflags = cpuShown(eflags);
}
