// The mixing loops for 32-bit registers: one word holds the destination offset in its low half
// and the fraction accumulator in its high half, another the destination step and stepFrac, so
// one addition advances both and its carry (out of the fraction) moves the sample index.
#include "mixer/mixloops.h"

namespace {

template <uint16_t Stride, bool Store>
MixLoopResult mixLoop32(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                        uint16_t stepFrac, const uint8_t* row) {
    // The destination never reaches 65536, so the low half never carries into the fraction.
    uint32_t packed = dst;
    const uint32_t step = (uint32_t(stepFrac) << 16) | Stride;
    uint32_t si = 0;
    // Inlined by force: left to itself the compiler makes each frame a call, its state in memory.
    auto frame = [&]() __attribute__((always_inline)) {
        const uint8_t value = row[src[si]];
        uint8_t& out = ring[uint16_t(packed)];
        if constexpr (Store) {
            out = value;
        } else {
            out = uint8_t(out + value);
        }
        // One addition and its carry: an add and an add-with-carry, as on the 386.
        const bool carry = __builtin_add_overflow(packed, step, &packed);
        si += stepInt + (carry ? 1u : 0u);
    };
    mixUnrolledByFour(count, frame);
    return {si, uint16_t(packed)};
}

} // namespace

MixLoopResult mixLoopMono32(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                            uint16_t stepFrac, const MixVolume& volume, bool first) {
    if (first) return mixLoop32<1, true>(ring, dst, count, src, stepInt, stepFrac, volume.row);
    return mixLoop32<1, false>(ring, dst, count, src, stepInt, stepFrac, volume.row);
}

MixLoopResult mixLoopStereo32(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                              uint16_t stepInt, uint16_t stepFrac, const MixVolume& volume, bool first) {
    if (first) return mixLoop32<2, true>(ring, dst, count, src, stepInt, stepFrac, volume.row);
    return mixLoop32<2, false>(ring, dst, count, src, stepInt, stepFrac, volume.row);
}
