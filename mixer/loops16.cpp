// The mixing loops for 16-bit registers: the fraction accumulator, the step and the destination
// each live in their own 16-bit word, and the carry out of the fraction moves the sample index.
#include "mixer/mixloops.h"

namespace {

template <uint16_t Stride, bool Store>
MixLoopResult mixLoop16(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                        uint16_t stepFrac, const uint8_t* row) {
    uint16_t di = dst;
    uint16_t si = 0;
    uint16_t frac = 0;
    // Inlined by force: left to itself the compiler makes each frame a call, its state in memory.
    auto frame = [&]() __attribute__((always_inline)) {
        const uint8_t value = row[src[si]];
        if constexpr (Store) {
            ring[di] = value;
        } else {
            ring[di] = uint8_t(ring[di] + value);
        }
        di = uint16_t(di + Stride);
        const uint16_t next = uint16_t(frac + stepFrac);
        si = uint16_t(si + stepInt + (next < frac ? 1 : 0));
        frac = next;
    };
    mixUnrolledByFour(count, frame);
    return {si, di};
}

} // namespace

MixLoopResult mixLoopMono(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                          uint16_t stepFrac, const MixVolume& volume, bool first) {
    if (first) return mixLoop16<1, true>(ring, dst, count, src, stepInt, stepFrac, volume.row);
    return mixLoop16<1, false>(ring, dst, count, src, stepInt, stepFrac, volume.row);
}

MixLoopResult mixLoopStereo(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                            uint16_t stepFrac, const MixVolume& volume, bool first) {
    if (first) return mixLoop16<2, true>(ring, dst, count, src, stepInt, stepFrac, volume.row);
    return mixLoop16<2, false>(ring, dst, count, src, stepInt, stepFrac, volume.row);
}
