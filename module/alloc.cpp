#include "module/alloc.h"

uint8_t* modAllocBytes(uint32_t bytes) {
    return static_cast<uint8_t*>(pcAlloc(bytes == 0 ? 1 : bytes));
}
