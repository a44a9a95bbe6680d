// The 32-bit loops' results, 64 output bytes at a time, with the host's byte-permute instructions.
#include "mixer/loopswide.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// That header's inline functions return _Bool, which clang does not take in C++.
#if __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#include <sys/platform/x86.h>
#define MIX_WIDE_FROM_LIBC 1
#endif

#define MIX_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,bmi2")))

namespace {

bool mixWideDetect() {
#ifdef MIX_WIDE_FROM_LIBC
    // The C library has asked the processor already; asking again (each question a trip to the
    // hypervisor on a virtual machine) cost every start-up tens of microseconds.
    return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VBMI) &&
           CPU_FEATURE_ACTIVE(BMI2);
#else
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("bmi2");
#endif
}

const bool wideAvailable = mixWideDetect();
bool wideEnabled = true;

MIX_WIDE_TARGET inline __mmask64 mixLowMask(uint32_t n) {
    return _bzhi_u64(~0ull, n); // all 64 bits from 64 on
}

// Frame k of a block fetches at (frac + k * stepFrac) >> 16 plus k * stepInt: kept as the low
// and high words of k * stepFrac (with k * stepInt in the high word), the carry out of the low
// word added per block. A fetch index is below 128, so its low byte is all of it.
struct MixWideSteps {
    __m512i low[2];
    __m512i high; // the high words' low bytes, one per frame
};

// The block's fetch indices, one byte per frame: a frame carries when its low word plus frac
// passes 0xFFFF.
template <unsigned Groups>
MIX_WIDE_TARGET inline __m512i mixWideIndices(const MixWideSteps& k, uint32_t frac) {
    const __m512i threshold = _mm512_set1_epi16(int16_t(0xFFFF - frac));
    __mmask64 carry = _mm512_cmpgt_epu16_mask(k.low[0], threshold);
    if constexpr (Groups == 2) carry = _mm512_kunpackd(_mm512_cmpgt_epu16_mask(k.low[1], threshold), carry);
    return _mm512_mask_add_epi8(k.high, carry, k.high, _mm512_set1_epi8(1));
}

// The volume row, held in four registers.
struct MixWideRow {
    __m512i t0, t1, t2, t3;
};

// One block's values: its sample bytes picked out of the span it reads (up to 128 bytes; only
// those are read, as a sample may end right there) and looked up in the row, the sign bit
// choosing between its two halves. Wide says whether the span can pass 64 bytes.
template <unsigned Groups, bool Wide>
MIX_WIDE_TARGET inline __m512i mixWideValues(const MixWideSteps& k, const MixWideRow& r, const uint8_t* s,
                                             uint32_t frac, uint32_t span) {
    const __m512i rel = mixWideIndices<Groups>(k, frac);
    const __m512i w0 = _mm512_maskz_loadu_epi8(mixLowMask(span), s);
    __m512i samples;
    if constexpr (Wide) {
        // A span of 64 or less reads nothing here: a masked load with no bits set touches no memory.
        const __m512i w1 = _mm512_maskz_loadu_epi8(mixLowMask(span > 64 ? span - 64 : 0), s + 64);
        samples = _mm512_permutex2var_epi8(w0, rel, w1);
    } else {
        samples = _mm512_maskz_permutexvar_epi8(~__mmask64(0), rel, w0);
    }
    const __m512i lo = _mm512_permutex2var_epi8(r.t0, samples, r.t1);
    const __m512i hi = _mm512_permutex2var_epi8(r.t2, samples, r.t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(samples), lo, hi);
}

// Stores or adds a block's values: frames n at the stride, the masks given. At a stride of two
// each value is widened to a word, so the other side's bytes get zero added, or are not stored.
template <uint16_t Stride, bool Store>
MIX_WIDE_TARGET inline void mixWidePut(uint8_t* out, __m512i v, __mmask64 storeMask, __mmask64 addMask) {
    if constexpr (Stride == 2) v = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(~__mmask8(0), v, 0));
    if constexpr (Store) {
        _mm512_mask_storeu_epi8(out, storeMask, v);
    } else {
        _mm512_mask_storeu_epi8(out, addMask, _mm512_add_epi8(_mm512_maskz_loadu_epi8(addMask, out), v));
    }
}

// The masks of a block of n frames: a store writes this side's bytes, an add also the other
// side's between them, but not past the last frame.
template <uint16_t Stride>
MIX_WIDE_TARGET inline __mmask64 mixWideStoreMask(uint32_t n) {
    return Stride == 1 ? mixLowMask(n) : mixLowMask(2 * n) & 0x5555555555555555ull;
}

template <uint16_t Stride>
MIX_WIDE_TARGET inline __mmask64 mixWideAddMask(uint32_t n) {
    return Stride == 1 ? mixLowMask(n) : mixLowMask(2 * n - 1);
}

// StepInt, the step's whole part (0 or 1), is fixed so that the spans' bounds are known: a block
// of 32 frames, or of 64 with no whole part, never reads past 64 bytes.
template <uint16_t Stride, bool Store, uint32_t StepInt>
MIX_WIDE_TARGET MixLoopResult mixWideLoop(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                                          uint16_t stepFrac, const uint8_t* row) {
    constexpr bool WHOLE_WIDE = Stride == 1 && StepInt == 1;
    constexpr uint32_t BLOCK = 64 / Stride;
    constexpr unsigned GROUPS = BLOCK / 32;
    const MixWideRow r{_mm512_loadu_si512(row), _mm512_loadu_si512(row + 64), _mm512_loadu_si512(row + 128),
                       _mm512_loadu_si512(row + 192)};
    MixWideSteps k;
    const __m512i lanes = _mm512_set_epi16(31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                           14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m512i sf = _mm512_set1_epi16(int16_t(stepFrac));
    __m512i high[2];
    for (unsigned g = 0; g < GROUPS; ++g) {
        const __m512i kk = _mm512_add_epi16(lanes, _mm512_set1_epi16(int16_t(32 * g)));
        k.low[g] = _mm512_mullo_epi16(kk, sf);
        high[g] = _mm512_mulhi_epu16(kk, sf);
        if constexpr (StepInt == 1) high[g] = _mm512_add_epi16(high[g], kk);
    }
    // Byte j of the result is byte 2j of the two registers side by side.
    const __m512i evenBytes = _mm512_set_epi8(
        126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96, 94, 92, 90, 88, 86, 84,
        82, 80, 78, 76, 74, 72, 70, 68, 66, 64, 62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34,
        32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    if constexpr (GROUPS == 2) {
        k.high = _mm512_permutex2var_epi8(high[0], evenBytes, high[1]);
    } else {
        k.high = _mm512_maskz_permutexvar_epi8(~__mmask64(0), evenBytes, high[0]);
    }
    // The sample index and the fraction in one word, 16.16 as the step (wide enough for any count).
    const uint64_t step = (StepInt << 16) | stepFrac;
    uint64_t pos = 0;
    uint8_t* out = ring + dst;
    uint8_t* const wholeEnd = out + (count / BLOCK) * 64;
    // Whole blocks first: their length is fixed, so their spans and steps are sums and their
    // masks constants.
    const uint64_t lastStep = (BLOCK - 1) * step, blockStep = BLOCK * step;
    const __mmask64 storeWhole = mixWideStoreMask<Stride>(BLOCK), addWhole = mixWideAddMask<Stride>(BLOCK);
    for (; out != wholeEnd; out += 64) {
        const uint32_t frac = uint32_t(pos & 0xFFFF);
        const uint32_t span = uint32_t((frac + lastStep) >> 16) + 1;
        mixWidePut<Stride, Store>(out, mixWideValues<GROUPS, WHOLE_WIDE>(k, r, src + (pos >> 16), frac, span),
                                  storeWhole, addWhole);
        pos += blockStep;
    }
    if (const uint32_t n = count % BLOCK; n > 0) {
        const uint32_t frac = uint32_t(pos & 0xFFFF);
        const uint32_t span = uint32_t((frac + (n - 1) * step) >> 16) + 1;
        mixWidePut<Stride, Store>(out, mixWideValues<GROUPS, WHOLE_WIDE>(k, r, src + (pos >> 16), frac, span),
                                  mixWideStoreMask<Stride>(n), mixWideAddMask<Stride>(n));
        pos += n * step;
    }
    return {uint32_t(pos >> 16), uint16_t(dst + uint32_t(count) * Stride)};
}

// Row p (1 to 63) holds j mod p for j = 0 to 63: the byte a pattern that short repeats at j.
struct MixRepeatIndices {
    uint8_t rows[64][64];
    constexpr MixRepeatIndices() : rows{} {
        for (unsigned p = 1; p < 64; ++p)
            for (unsigned j = 0; j < 64; ++j)
                rows[p][j] = uint8_t(j % p);
    }
};
constexpr MixRepeatIndices mixRepeatIndices;

} // namespace

MIX_WIDE_TARGET void mixWideRepeatTail(uint8_t* pattern, uint32_t period) {
    const __m512i head = _mm512_loadu_si512(pattern);
    if (period >= 64) {
        _mm512_storeu_si512(pattern + period, head);
        return;
    }
    const __m512i at = _mm512_loadu_si512(mixRepeatIndices.rows[period]);
    _mm512_storeu_si512(pattern + period, _mm512_maskz_permutexvar_epi8(~__mmask64(0), at, head));
}

namespace {

// One block of the pattern at phase, n frames (the whole block or fewer). Whole blocks go without
// masks: a masked write holds up the reads of the same bytes that follow it (the next channel's).
// At a stride of two a whole block also covers the next frame's first byte, rewritten unchanged.
template <uint16_t Stride, bool First, bool Whole>
MIX_WIDE_TARGET inline void mixWidePatternBlock(uint8_t* o, const uint8_t* at, uint32_t n) {
    if constexpr (Stride == 1) {
        if constexpr (Whole) {
            const __m512i v = _mm512_loadu_si512(at);
            _mm512_storeu_si512(o, First ? v : _mm512_add_epi8(_mm512_loadu_si512(o), v));
        } else {
            const __mmask64 mask = mixLowMask(n);
            const __m512i v = _mm512_maskz_loadu_epi8(mask, at);
            _mm512_mask_storeu_epi8(o, mask,
                                    First ? v : _mm512_add_epi8(_mm512_maskz_loadu_epi8(mask, o), v));
        }
    } else {
        // Each value widened to a word: the other side's bytes get zero added, or are kept.
        constexpr unsigned long long SIDE = 0x5555555555555555ull;
        const __m512i values = _mm512_maskz_loadu_epi8(mixLowMask(n), at);
        const __m512i wide = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(~__mmask8(0), values, 0));
        if constexpr (Whole) {
            const __m512i cur = _mm512_loadu_si512(o);
            _mm512_storeu_si512(o,
                                First ? _mm512_mask_blend_epi8(SIDE, cur, wide) : _mm512_add_epi8(cur, wide));
        } else if constexpr (First) {
            _mm512_mask_storeu_epi8(o, mixLowMask(2 * n) & SIDE, wide);
        } else {
            const __mmask64 mask = mixLowMask(2 * n - 1);
            _mm512_mask_storeu_epi8(o, mask, _mm512_add_epi8(_mm512_maskz_loadu_epi8(mask, o), wide));
        }
    }
}

// The stride and the choice of store or add fixed, so that the whole blocks' loop tests neither.
template <uint16_t Stride, bool First>
MIX_WIDE_TARGET void mixWidePatternApply(uint8_t* out, const uint8_t* pattern, uint32_t period,
                                         uint32_t frames) {
    // A block covers 64 bytes of the ring: 64 frames, or 32 at a stride of two. At a stride of two
    // a block is whole only while the frame after it is still the chunk's.
    constexpr uint32_t BLOCK = 64 / Stride;
    const uint32_t advance = BLOCK % period;
    const uint32_t whole = Stride == 1 ? frames / BLOCK : (frames == 0 ? 0 : (frames - 1) / BLOCK);
    uint32_t phase = 0;
    for (uint32_t b = 0; b < whole; ++b) {
        mixWidePatternBlock<Stride, First, true>(out, pattern + phase, BLOCK);
        out += 64;
        phase += advance;
        if (phase >= period) phase -= period;
    }
    if (const uint32_t n = frames - whole * BLOCK; n > 0)
        mixWidePatternBlock<Stride, First, false>(out, pattern + phase, n);
}

} // namespace

MIX_WIDE_TARGET void mixWideApplyPeriodic(uint8_t* out, const uint8_t* pattern, uint32_t period,
                                          uint32_t frames, uint16_t stride, bool first) {
    if (stride == 1) {
        if (first) return mixWidePatternApply<1, true>(out, pattern, period, frames);
        return mixWidePatternApply<1, false>(out, pattern, period, frames);
    }
    if (first) return mixWidePatternApply<2, true>(out, pattern, period, frames);
    return mixWidePatternApply<2, false>(out, pattern, period, frames);
}

bool mixWideAvailable() {
    return wideAvailable && wideEnabled;
}

void mixWideEnableForTest(bool on) {
    wideEnabled = on;
}

template <uint16_t Stride>
MIX_WIDE_TARGET inline MixLoopResult mixWideRun(uint8_t* ring, uint16_t dst, uint16_t count,
                                                const uint8_t* src, uint16_t stepInt, uint16_t stepFrac,
                                                const uint8_t* row, bool first) {
    if (stepInt == 0) {
        if (first) return mixWideLoop<Stride, true, 0>(ring, dst, count, src, stepFrac, row);
        return mixWideLoop<Stride, false, 0>(ring, dst, count, src, stepFrac, row);
    }
    if (first) return mixWideLoop<Stride, true, 1>(ring, dst, count, src, stepFrac, row);
    return mixWideLoop<Stride, false, 1>(ring, dst, count, src, stepFrac, row);
}

// The mixer's own entries: the vector loop itself, so that a chunk's passes make one call each;
// what it does not take goes to the plain loop.
template <uint16_t Stride, MixLoop Plain>
MIX_WIDE_TARGET inline MixLoopResult mixWideEntry(uint8_t* ring, uint16_t dst, uint16_t count,
                                                  const uint8_t* src, uint16_t stepInt, uint16_t stepFrac,
                                                  const uint8_t* row, bool first) {
    if (count < MIX_WIDE_MIN_FRAMES || stepInt > 1)
        return Plain(ring, dst, count, src, stepInt, stepFrac, row, first);
    return mixWideRun<Stride>(ring, dst, count, src, stepInt, stepFrac, row, first);
}

MIX_WIDE_TARGET MixLoopResult mixLoopMono32Wide(uint8_t* ring, uint16_t dst, uint16_t count,
                                                const uint8_t* src, uint16_t stepInt, uint16_t stepFrac,
                                                const uint8_t* row, bool first) {
    return mixWideEntry<1, mixLoopMono32>(ring, dst, count, src, stepInt, stepFrac, row, first);
}

MIX_WIDE_TARGET MixLoopResult mixLoopStereo32Wide(uint8_t* ring, uint16_t dst, uint16_t count,
                                                  const uint8_t* src, uint16_t stepInt, uint16_t stepFrac,
                                                  const uint8_t* row, bool first) {
    return mixWideEntry<2, mixLoopStereo32>(ring, dst, count, src, stepInt, stepFrac, row, first);
}

MixLoopResult mixLoopWide(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                          uint16_t stepFrac, const uint8_t* row, bool first, uint16_t stride) {
    if (stride == 1) return mixWideRun<1>(ring, dst, count, src, stepInt, stepFrac, row, first);
    return mixWideRun<2>(ring, dst, count, src, stepInt, stepFrac, row, first);
}

#else

void mixWideApplyPeriodic(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint16_t, bool) {}

void mixWideRepeatTail(uint8_t*, uint32_t) {}

bool mixWideAvailable() {
    return false;
}

void mixWideEnableForTest(bool) {}

MixLoopResult mixLoopWide(uint8_t*, uint16_t dst, uint16_t, const uint8_t*, uint16_t, uint16_t,
                          const uint8_t*, bool, uint16_t) {
    return {0, dst};
}

MixLoopResult mixLoopMono32Wide(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                                uint16_t stepInt, uint16_t stepFrac, const uint8_t* row, bool first) {
    return mixLoopMono32(ring, dst, count, src, stepInt, stepFrac, row, first);
}

MixLoopResult mixLoopStereo32Wide(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                                  uint16_t stepInt, uint16_t stepFrac, const uint8_t* row, bool first) {
    return mixLoopStereo32(ring, dst, count, src, stepInt, stepFrac, row, first);
}

#endif
