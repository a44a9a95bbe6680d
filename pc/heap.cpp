// The program's heap: plain host allocation with a size header, so that a cap can be enforced.
#include "pc/base.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps the block's size in front of it; 16 bytes keep the payload aligned for any type.
constexpr size_t HEADER_BYTES = 16;

struct HeapState {
    size_t inUse = 0;
    std::optional<uint64_t> capBytes;
};
HeapState heap;

} // namespace

void pcHeapSetCap(std::optional<uint64_t> capBytes) {
    heap.capBytes = capBytes;
}

void* pcAlloc(size_t bytes) {
    if (bytes > SIZE_MAX - HEADER_BYTES) return nullptr;
    if (heap.capBytes && (bytes > *heap.capBytes || heap.inUse > *heap.capBytes - bytes)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(bytes + HEADER_BYTES));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    heap.inUse += bytes;
    return block + HEADER_BYTES;
}

void* pcCalloc(size_t bytes) {
    void* block = pcAlloc(bytes);
    if (block) std::memset(block, 0, bytes);
    return block;
}

void pcFree(void* block) {
    if (!block) return;
    auto* start = static_cast<unsigned char*>(block) - HEADER_BYTES;
    size_t bytes;
    std::memcpy(&bytes, start, sizeof bytes);
    heap.inUse -= bytes;
    std::free(start);
}

size_t pcHeapInUse() {
    return heap.inUse;
}
