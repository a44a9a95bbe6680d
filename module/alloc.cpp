// The loaders' allocations, through the machine's heap so that a memory cap can refuse them.
#include "module/alloc.h"

uint8_t* modAllocBytes(uint32_t bytes) {
    return static_cast<uint8_t*>(pcAlloc(bytes == 0 ? 1 : bytes));
}
