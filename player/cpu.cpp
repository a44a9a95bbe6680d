// The processor class test, by the FLAGS and EFLAGS bits each class lets a program change.
#include "pc/pc.h"
#include "player/player.h"

namespace {

constexpr uint16_t FLAGS_HIGH_NIBBLE = 0xF000;
constexpr uint32_t EFLAGS_ALIGNMENT_CHECK = 0x40000;

} // namespace

// An 8086 keeps FLAGS bits 12-15 set, a 286 in real mode keeps them clear, and only a 486
// can toggle the alignment-check bit of EFLAGS.
uint16_t cpuDetectClass() {
    uint16_t saved = cpuReadFlags();
    uint16_t result;
    cpuWriteFlags(uint16_t(saved & ~FLAGS_HIGH_NIBBLE));
    if ((cpuReadFlags() & FLAGS_HIGH_NIBBLE) == FLAGS_HIGH_NIBBLE) {
        result = 0;
    } else {
        cpuWriteFlags(uint16_t(saved | FLAGS_HIGH_NIBBLE));
        if ((cpuReadFlags() & FLAGS_HIGH_NIBBLE) == 0) {
            result = CPU_286;
        } else {
            uint32_t eflags = cpuReadEflags();
            cpuWriteEflags(eflags ^ EFLAGS_ALIGNMENT_CHECK);
            bool toggled = ((cpuReadEflags() ^ eflags) & EFLAGS_ALIGNMENT_CHECK) != 0;
            cpuWriteEflags(eflags);
            result = toggled ? uint16_t(CPU_286 | CPU_386 | CPU_486) : uint16_t(CPU_286 | CPU_386);
        }
    }
    cpuWriteFlags(saved);
    return result;
}
