// Conventional memory: the 1 MiB that segment:offset addresses reach.
#include "pc/hw/hwcore.h"
#include "pc/pc.h"

#include <cstring>

namespace {

// Slack past 1 MiB: a buffer that starts just below the top may be reached through a plain pointer
// for up to 64 KiB without leaving the array.
constexpr uint32_t SLACK_BYTES = 0x10010;

struct MemoryState {
    alignas(16) uint8_t bytes[CONVENTIONAL_MEMORY_BYTES + SLACK_BYTES];
    bool used = false; // reset before: the bytes may not be zero any more
};
MemoryState memory;

} // namespace

uint8_t* physicalPtr(uint32_t address) {
    return memory.bytes + (address & (CONVENTIONAL_MEMORY_BYTES - 1));
}

uint8_t* farPtr(uint16_t segment, uint16_t offset) {
    return physicalPtr(physicalAddress({segment, offset}));
}

void hwResetMemory() {
    // The array starts zeroed: the first boot leaves its pages untouched until a program uses them.
    if (!memory.used) {
        memory.used = true;
        return;
    }
    std::memset(memory.bytes, 0, sizeof memory.bytes);
}
