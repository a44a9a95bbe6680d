// The choice of kernels, made once at set-up.
#include "mixer/kernels.h"

MixKernels mixChooseKernels(SimdPath path, bool bits32) {
    if (path == SimdPath::Best) path = configSimdBest();
    MixKernels chosen{bits32 ? mixLoopMono32 : mixLoopMono, bits32 ? mixLoopStereo32 : mixLoopStereo,
                      mixApplyPeriodicScalar};
    if (const MixKernels* vector = mixVectorKernels(path)) {
        // The 16-bit loops wrap the sample index at 65536 and the 32-bit ones do not, so vector
        // loops replace only the latter.
        if (bits32) {
            chosen.mono = vector->mono;
            chosen.stereo = vector->stereo;
        }
        chosen.periodic = vector->periodic;
    }
    return chosen;
}

void mixApplyPeriodicScalar(uint8_t* out, const uint8_t* pattern, uint32_t period, uint32_t frames,
                            uint16_t stride, bool first) {
    uint32_t phase = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        // At stride 2 the bytes between, the other side's, stay untouched.
        uint8_t& o = out[i * stride];
        o = first ? pattern[phase] : uint8_t(o + pattern[phase]);
        // Period 3 gives phases 0, 1, 2, 0; the period must be at least 1.
        if (++phase == period) phase = 0;
    }
}
