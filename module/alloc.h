// Module memory: every block a module owns comes from the program heap (pcAlloc), so that the
// machine's memory cap applies to loading.
#pragma once

#include <cstdint>
#include <new>

#include "pc/pc.h"

// `count` zeroed records, each in its default state; null when the heap refuses or count is 0.
template <class T>
T* modAllocArray(uint32_t count) {
    if (count == 0) return nullptr;
    void* block = pcCalloc(size_t(count) * sizeof(T));
    if (!block) return nullptr;
    T* items = static_cast<T*>(block);
    for (uint32_t i = 0; i < count; ++i)
        new (&items[i]) T{};
    return items;
}

// Raw bytes for a track or a sample; null when the heap refuses.
uint8_t* modAllocBytes(uint32_t bytes);
