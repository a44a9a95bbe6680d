// The mixer's vector kernels, one source for every processor: Highway compiles it once per target
// (SSE4, AVX2 and AVX-512 on x86-64, NEON on ARM64; SIMD128 when built for WebAssembly with static
// dispatch) and the table at the end lists what was compiled. Every kernel gives the bytes of the
// 32-bit loops, which the tests compare it with.
//
// A vector of L bytes mixes L frames, in blocks of 16: block b reads a window of 16 sample bytes
// (32 with a whole step of 1) from where its first frame fetches, and picks each frame's byte out
// of it with a byte shuffle, which every target has for 16 bytes.

// Only the targets that have a path name; Highway's own scalar targets are compiled but hold no
// kernels (the scalar path is the mixer's own loops). PCLMUL, AES and F16C are left out of what
// the targets require: the kernels use none of them, and the processor check asks for none.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_AVX3_DL | HWY_SVE | HWY_SVE2 | HWY_SVE_256 | HWY_SVE2_128)
#endif
#ifndef HWY_DISABLE_PCLMUL_AES
#define HWY_DISABLE_PCLMUL_AES
#endif
#ifndef HWY_DISABLE_F16C
#define HWY_DISABLE_F16C
#endif
// Off x86 only the baseline (NEON on ARM64, SIMD128 on WebAssembly): no run-time dispatch needed.
#if !defined(__x86_64__) && !defined(HWY_COMPILE_ONLY_STATIC)
#define HWY_COMPILE_ONLY_STATIC
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "mixer/vectorkernels.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include <algorithm>
#include <cstring>

#include "mixer/kernels.h"

HWY_BEFORE_NAMESPACE();
namespace klvmix {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128
namespace hn = hwy::HWY_NAMESPACE;

using D8 = hn::ScalableTag<uint8_t>;
using DI8 = hn::Repartition<int8_t, D8>;
using D16 = hn::Repartition<uint16_t, D8>;
using DI16 = hn::Repartition<int16_t, D8>;
using V8 = hn::Vec<D8>;
using V16 = hn::Vec<D16>;
constexpr uint32_t LANES = uint32_t(D8::kPrivateN);
static_assert(LANES % 16 == 0 && LANES <= 64, "whole blocks of 16, at most the pattern's 64-byte tail");

// Lane i of a 16-bit vector covers frames 2i and 2i + 1 of the vector: their numbers within their
// block, and the number of the block's first frame.
HWY_ALIGN constexpr uint16_t EVEN_FRAME[32] = {0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14,
                                               0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14};
HWY_ALIGN constexpr uint16_t BLOCK_FRAME[32] = {0,  0,  0,  0,  0,  0,  0,  0,  16, 16, 16,
                                                16, 16, 16, 16, 16, 32, 32, 32, 32, 32, 32,
                                                32, 32, 48, 48, 48, 48, 48, 48, 48, 48};

// Byte j of the result: the even lane's low byte, or the odd lane's (value below 256) moved up.
HWY_INLINE V8 mixVecJoin(V16 even, V16 odd) {
    const D8 d8;
    return hn::OddEven(hn::BitCast(d8, hn::ShiftLeft<8>(odd)), hn::BitCast(d8, even));
}

// Frame k of a block fetches at (frac + k x stepFrac) >> 16 plus k x stepInt, frac being the
// block's own fraction: kept as the low words of k x stepFrac (biased for a signed compare) and
// the rest; a frame's fetch moves on by one when its low word plus frac carries.
struct MixVecSteps {
    V16 lowEven, lowOdd;
    V16 blockFrac; // each block's fraction less the vector's: 16 b x stepFrac, modulo 2^16
    V8 high;
};

template <uint32_t StepInt>
HWY_INLINE MixVecSteps mixVecSteps(uint16_t stepFrac) {
    const D16 d16;
    const V16 sf = hn::Set(d16, stepFrac);
    const V16 bias = hn::Set(d16, 0x8000);
    const V16 even = hn::Load(d16, EVEN_FRAME);
    const V16 odd = hn::Add(even, hn::Set(d16, 1));
    V16 highEven = hn::MulHigh(even, sf), highOdd = hn::MulHigh(odd, sf);
    if constexpr (StepInt == 1) {
        highEven = hn::Add(highEven, even);
        highOdd = hn::Add(highOdd, odd);
    }
    // Built whole: a record of vectors default-made and then filled is refused on some targets.
    return MixVecSteps{hn::Xor(hn::Mul(even, sf), bias), hn::Xor(hn::Mul(odd, sf), bias),
                       hn::Mul(hn::Load(d16, BLOCK_FRAME), sf), mixVecJoin(highEven, highOdd)};
}

// (0xFFFF - each block's fraction), biased: a frame carries when its low word is above it. From
// one vector to the next it goes down by LANES x stepFrac, modulo 2^16.
HWY_INLINE V16 mixVecThreshold(const MixVecSteps& k, uint32_t frac) {
    return hn::Sub(hn::Set(D16(), uint16_t(0x7FFF - frac)), k.blockFrac);
}

// Each frame's fetch index within its block's window.
HWY_INLINE V8 mixVecIndices(const MixVecSteps& k, V16 threshold) {
    const D8 d8;
    const DI16 di16;
    const auto limit = hn::BitCast(di16, threshold);
    const V8 carryEven = hn::BitCast(d8, hn::VecFromMask(di16, hn::Gt(hn::BitCast(di16, k.lowEven), limit)));
    const V8 carryOdd = hn::BitCast(d8, hn::VecFromMask(di16, hn::Gt(hn::BitCast(di16, k.lowOdd), limit)));
    const V8 carry = hn::OddEven(carryOdd, carryEven);
    return hn::Sub(k.high, carry); // a carry is all ones: minus -1
}

#if HWY_TARGET == HWY_WASM
// Byte i of the result is bytes[from[i]], 0 for an index of 16 or more: WebAssembly's swizzle in
// one instruction, where Highway's SIMD128 byte lookup goes through memory a byte at a time.
HWY_INLINE V8 mixVecSwizzle(V8 bytes, V8 from) {
    return V8{wasm_i8x16_swizzle(bytes.raw, from.raw)};
}
#endif

// Block b of the result is the 16 bytes at at[b] + offset.
template <class D>
HWY_INLINE hn::Vec<D> mixVecLoadBlocks(D d, const uint8_t* const* at, uint32_t offset) {
    if constexpr (D::kPrivateN == 16) {
        return hn::LoadU(d, at[0] + offset);
    } else {
        const hn::Half<D> dh;
        return hn::Combine(d, mixVecLoadBlocks(dh, at + hn::Half<D>::kPrivateN / 16, offset),
                           mixVecLoadBlocks(dh, at, offset));
    }
}

// The volume row's byte for each sample byte, computed: the magnitude's rounded quotient is one
// rounding multiply by the row's factor (exact for every magnitude, see MixVolume), on the even
// and the odd bytes as 16-bit lanes.
struct MixVecVolume {
    hn::Vec<DI16> scale15;
    V8 offset;
};

HWY_INLINE MixVecVolume mixVecVolume(const MixVolume& v) {
    return {hn::Set(DI16(), int16_t(v.scale15)), hn::Set(D8(), v.offset)};
}

HWY_INLINE V8 mixVecLookUp(const MixVecVolume& v, V8 samples) {
    const D8 d8;
    const DI8 di8;
    const D16 d16;
    const DI16 di16;
    const V8 value = hn::Xor(samples, hn::Set(d8, 0x80));
    const V8 magnitude = hn::BitCast(d8, hn::Abs(hn::BitCast(di8, value))); // 128 stays 0x80
    const V16 m16 = hn::BitCast(d16, magnitude);
    // Magnitudes up to 128 and quotients below 128: each stays in its lane's low byte.
    const V16 even =
        hn::BitCast(d16, hn::MulFixedPoint15(hn::BitCast(di16, hn::And(m16, hn::Set(d16, 0xFF))), v.scale15));
    const V16 odd =
        hn::BitCast(d16, hn::MulFixedPoint15(hn::BitCast(di16, hn::ShiftRight<8>(m16)), v.scale15));
    const V8 q = hn::BitCast(d8, hn::Or(even, hn::ShiftLeft<8>(odd)));
    // Added to the offset from 0x80 up (the top bit the select reads as a sign) and taken from it
    // below, as the table's division rounds toward zero on both sides.
    return hn::BitCast(d8, hn::IfNegativeThenElse(hn::BitCast(di8, samples),
                                                  hn::BitCast(di8, hn::Add(v.offset, q)),
                                                  hn::BitCast(di8, hn::Sub(v.offset, q))));
}

// Stores or adds a vector of values at the stride. At a stride of two each value is widened to a
// word: the other side's bytes get zero added, or are kept, so 2 L bytes are rewritten.
template <uint32_t Stride, bool Store>
HWY_INLINE void mixVecPut(uint8_t* out, V8 values) {
    const D8 d8;
    if constexpr (Stride == 1) {
        hn::StoreU(Store ? values : hn::Add(hn::LoadU(d8, out), values), d8, out);
    } else {
        const D16 d16;
        const hn::Half<D8> dh;
        const V8 halves[2] = {hn::BitCast(d8, hn::PromoteTo(d16, hn::LowerHalf(dh, values))),
                              hn::BitCast(d8, hn::PromoteTo(d16, hn::UpperHalf(dh, values)))};
        for (uint32_t h = 0; h < 2; ++h) {
            uint8_t* o = out + h * LANES;
            const V8 current = hn::LoadU(d8, o);
            hn::StoreU(Store ? hn::OddEven(current, halves[h]) : hn::Add(current, halves[h]), d8, o);
        }
    }
}

// Block b of the result is v[b] in every byte.
template <class D>
HWY_INLINE hn::Vec<D> mixVecSetBlocks(D d, const uint8_t* v) {
    if constexpr (D::kPrivateN == 16) {
        return hn::Set(d, v[0]);
    } else {
        const hn::Half<D> dh;
        return hn::Combine(d, mixVecSetBlocks(dh, v + hn::Half<D>::kPrivateN / 16), mixVecSetBlocks(dh, v));
    }
}

// One vector of frames, the first at pos (16.16, from src), from windows wholly inside the
// readable bytes: a window that would pass their end is read from further back, where they end,
// and its indices moved on by as much. Needs at least one window's bytes readable.
template <uint32_t StepInt>
HWY_INLINE V8 mixVecFetch(const MixVecSteps& k, const uint8_t* src, uint64_t readable, uint64_t pos,
                          uint64_t blockStep, V16 threshold) {
    constexpr uint32_t WINDOW = StepInt == 1 ? 32 : 16;
    constexpr uint32_t BLOCKS = LANES / 16;
    const D8 d8;
    // Block b's window starts where its first frame fetches, (pos + b x blockStep) >> 16.
    const uint64_t lastWindow = readable - WINDOW;
    const uint8_t* at[BLOCKS];
    V8 rel = mixVecIndices(k, threshold);
    if (((pos + (BLOCKS - 1) * blockStep) >> 16) <= lastWindow) {
        for (uint32_t b = 0; b < BLOCKS; ++b)
            at[b] = src + ((pos + b * blockStep) >> 16);
    } else {
        uint8_t back[BLOCKS];
        for (uint32_t b = 0; b < BLOCKS; ++b) {
            const uint64_t start = (pos + b * blockStep) >> 16;
            const uint64_t from = std::min(start, lastWindow);
            back[b] = uint8_t(start - from);
            at[b] = src + from;
        }
        rel = hn::Add(rel, mixVecSetBlocks(d8, back));
    }
    const V8 low = mixVecLoadBlocks(d8, at, 0);
#if HWY_TARGET == HWY_WASM
    // The swizzle gives 0 for an index past its 16 bytes: indices 16 to 31 pick from the second
    // 16 bytes, the rest (wrapped below 0 by the subtraction) from the first.
    if constexpr (StepInt == 0) {
        return mixVecSwizzle(low, rel);
    } else {
        const V8 high = mixVecLoadBlocks(d8, at, 16);
        return hn::Or(mixVecSwizzle(low, rel), mixVecSwizzle(high, hn::Sub(rel, hn::Set(d8, 16))));
    }
#else
    if constexpr (StepInt == 0) {
        return hn::TableLookupBytes(low, rel);
    } else {
        // Indices 16 to 31 pick from the second 16 bytes; an index with its top bit set picks 0.
        const V8 high = mixVecLoadBlocks(d8, at, 16);
        const V8 fromHigh = hn::Sub(rel, hn::Set(d8, 16));
        const V8 fromLow = hn::Or(rel, hn::AndNot(fromHigh, hn::Set(d8, 0x80)));
        return hn::Or(hn::TableLookupBytesOr0(low, fromLow), hn::TableLookupBytesOr0(high, fromHigh));
    }
#endif
}

// A call's last vector, which its frames need not fill: the first n frames' bytes mixed, every
// other byte it covers written back as it was (the slack after a call's frames is there for it).
template <uint32_t Stride, bool Store>
HWY_INLINE void mixVecPutFirst(uint8_t* out, V8 values, uint32_t n) {
    const D8 d8;
    if constexpr (Stride == 1) {
        const V8 current = hn::LoadU(d8, out);
        const V8 mixed = Store ? values : hn::Add(current, values);
        hn::StoreU(hn::IfThenElse(hn::FirstN(d8, n), mixed, current), d8, out);
    } else {
        const D16 d16;
        const hn::Half<D8> dh;
        const V8 halves[2] = {hn::BitCast(d8, hn::PromoteTo(d16, hn::LowerHalf(dh, values))),
                              hn::BitCast(d8, hn::PromoteTo(d16, hn::UpperHalf(dh, values)))};
        for (uint32_t h = 0; h < 2; ++h) {
            uint8_t* o = out + h * LANES;
            const uint32_t mix = 2 * n > h * LANES ? std::min<uint32_t>(2 * n - h * LANES, LANES) : 0;
            const V8 current = hn::LoadU(d8, o);
            const V8 mixed = Store ? hn::OddEven(current, halves[h]) : hn::Add(current, halves[h]);
            hn::StoreU(hn::IfThenElse(hn::FirstN(d8, mix), mixed, current), d8, o);
        }
    }
}

// The 32-bit loops' bytes, a vector of frames at a time, the last vector with only the frames
// left. Only the count's fetched sample bytes are read (a call that reads less than a window reads
// a copy of them); only its frames' bytes are changed, the other side's between them and the slack
// after them written back as they were.
template <uint32_t Stride, bool Store, uint32_t StepInt>
HWY_NOINLINE MixLoopResult mixVecLoop(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src,
                                      uint16_t stepFrac, const MixVolume& volume) {
    constexpr uint32_t WINDOW = StepInt == 1 ? 32 : 16;
    // A block's window starts at most 2 x 16 bytes after the one before it.
    constexpr uint32_t SPAN = (LANES / 16 - 1) * 16 * (StepInt + 1) + 1 + WINDOW;
    const uint64_t step = (uint64_t(StepInt) << 16) | stepFrac;
    const uint64_t blockStep = 16 * step;
    uint64_t readable = ((uint64_t(count - 1) * step) >> 16) + 1;
    uint8_t copy[SPAN + WINDOW];
    if (readable < WINDOW) {
        std::memset(copy, 0, sizeof copy);
        std::memcpy(copy, src, size_t(readable));
        src = copy;
        readable = sizeof copy;
    }
    const MixVecSteps k = mixVecSteps<StepInt>(stepFrac);
    const MixVecVolume v = mixVecVolume(volume);
    uint8_t* out = ring + dst;
    uint32_t f = 0;
    uint64_t pos = 0;
    V16 threshold = mixVecThreshold(k, 0);
    const V16 thresholdStep = hn::Set(D16(), uint16_t(LANES * stepFrac));
    for (; f + LANES <= count; f += LANES, out += LANES * Stride, pos += LANES * step) {
        mixVecPut<Stride, Store>(
            out, mixVecLookUp(v, mixVecFetch<StepInt>(k, src, readable, pos, blockStep, threshold)));
        threshold = hn::Sub(threshold, thresholdStep);
    }
    if (f < count) {
        mixVecPutFirst<Stride, Store>(
            out, mixVecLookUp(v, mixVecFetch<StepInt>(k, src, readable, pos, blockStep, threshold)),
            count - f);
    }
    return {uint32_t((uint64_t(count) * step) >> 16), uint16_t(dst + uint32_t(count) * Stride)};
}

// The mixer's entries: what a vector kernel does not take goes to the 32-bit loop.
template <uint32_t Stride>
MixLoopResult mixVecEntry(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                          uint16_t stepFrac, const MixVolume& volume, bool first) {
    if (count < MIX_VECTOR_MIN_FRAMES || stepInt > 1) {
        return (Stride == 1 ? mixLoopMono32 : mixLoopStereo32)(ring, dst, count, src, stepInt, stepFrac,
                                                               volume, first);
    }
    if (stepInt == 0) {
        if (first) return mixVecLoop<Stride, true, 0>(ring, dst, count, src, stepFrac, volume);
        return mixVecLoop<Stride, false, 0>(ring, dst, count, src, stepFrac, volume);
    }
    if (first) return mixVecLoop<Stride, true, 1>(ring, dst, count, src, stepFrac, volume);
    return mixVecLoop<Stride, false, 1>(ring, dst, count, src, stepFrac, volume);
}

MixLoopResult mixVecMono(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                         uint16_t stepFrac, const MixVolume& volume, bool first) {
    return mixVecEntry<1>(ring, dst, count, src, stepInt, stepFrac, volume, first);
}

MixLoopResult mixVecStereo(uint8_t* ring, uint16_t dst, uint16_t count, const uint8_t* src, uint16_t stepInt,
                           uint16_t stepFrac, const MixVolume& volume, bool first) {
    return mixVecEntry<2>(ring, dst, count, src, stepInt, stepFrac, volume, first);
}

// The pattern repeat, a vector of ring bytes at a time: a copy of the pattern's bytes from the
// phase (its 64-byte tail makes every such read whole), widened at a stride of two as above; the
// last vector with only the frames left, the slack after them written back as it was.
template <uint32_t Stride, bool First>
HWY_NOINLINE void mixVecPeriodicLoop(uint8_t* out, const uint8_t* pattern, uint32_t period, uint32_t frames) {
    constexpr uint32_t BLOCK = LANES / Stride;
    const D8 d8;
    const uint32_t advance = BLOCK % period;
    uint32_t phase = 0;
    uint32_t f = 0;
    for (; f + BLOCK <= frames; f += BLOCK) {
        if constexpr (Stride == 1) {
            mixVecPut<1, First>(out, hn::LoadU(d8, pattern + phase));
        } else {
            const D16 d16;
            const hn::Half<D8> dh;
            const V8 widened = hn::BitCast(d8, hn::PromoteTo(d16, hn::LoadU(dh, pattern + phase)));
            const V8 current = hn::LoadU(d8, out);
            hn::StoreU(First ? hn::OddEven(current, widened) : hn::Add(current, widened), d8, out);
        }
        out += LANES;
        phase += advance;
        if (phase >= period) phase -= period;
    }
    // A whole vector read from the phase: at a stride of two only its first half is used.
    if (f < frames) mixVecPutFirst<Stride, First>(out, hn::LoadU(d8, pattern + phase), frames - f);
}

void mixVecPeriodic(uint8_t* out, const uint8_t* pattern, uint32_t period, uint32_t frames, uint16_t stride,
                    bool first) {
    if (stride == 1) {
        if (first) return mixVecPeriodicLoop<1, true>(out, pattern, period, frames);
        return mixVecPeriodicLoop<1, false>(out, pattern, period, frames);
    }
    if (first) return mixVecPeriodicLoop<2, true>(out, pattern, period, frames);
    return mixVecPeriodicLoop<2, false>(out, pattern, period, frames);
}

const MixKernels kernels{mixVecMono, mixVecStereo, mixVecPeriodic};

#endif
} // namespace HWY_NAMESPACE
} // namespace klvmix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
const MixKernels* mixVectorKernels(SimdPath path) {
    switch (path) {
#if HWY_TARGETS & HWY_SSE4
    case SimdPath::Sse2: return &klvmix::N_SSE4::kernels;
#endif
#if HWY_TARGETS & HWY_AVX2
    case SimdPath::Avx2: return &klvmix::N_AVX2::kernels;
#endif
#if HWY_TARGETS & HWY_AVX3
    case SimdPath::Avx512: return &klvmix::N_AVX3::kernels;
#endif
#if HWY_TARGETS & HWY_NEON
    case SimdPath::Neon: return &klvmix::N_NEON::kernels;
#endif
#if HWY_TARGETS & HWY_WASM
    case SimdPath::Simd128: return &klvmix::N_WASM::kernels;
#endif
    default: return nullptr;
    }
}
#endif
