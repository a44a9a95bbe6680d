// Which of the mixer's vector paths the host processor runs, from the features each path's
// kernels are compiled for (the mixer's vector source names the same ones).
#include "pc/config.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>) && !defined(__clang__)
// The C library has asked the processor already; asking again (each question a trip to the
// hypervisor on a virtual machine) would cost every start-up tens of microseconds. That header's
// inline functions return _Bool, which clang does not take in C++.
#include <sys/platform/x86.h>
#define CONFIG_SIMD_FROM_LIBC 1
#endif

namespace {

#if defined(__x86_64__)
bool configHas128() {
#ifdef CONFIG_SIMD_FROM_LIBC
    return CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(SSE4_1) && CPU_FEATURE_ACTIVE(SSE4_2);
#else
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("sse4.2");
#endif
}

bool configHas256() {
#ifdef CONFIG_SIMD_FROM_LIBC
    return configHas128() && CPU_FEATURE_ACTIVE(AVX) && CPU_FEATURE_ACTIVE(AVX2) &&
           CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2) && CPU_FEATURE_ACTIVE(FMA);
#else
    return configHas128() && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
#endif
}

bool configHas512() {
#ifdef CONFIG_SIMD_FROM_LIBC
    return configHas256() && CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512VL) &&
           CPU_FEATURE_ACTIVE(AVX512DQ) && CPU_FEATURE_ACTIVE(AVX512BW);
#else
    return configHas256() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#endif
}
#endif

} // namespace

bool configSimdRuns(SimdPath path) {
    switch (path) {
    case SimdPath::Best:
    case SimdPath::Scalar: return true;
#if defined(__x86_64__)
    case SimdPath::Sse2: return configHas128();
    case SimdPath::Avx2: return configHas256();
    case SimdPath::Avx512: return configHas512();
#elif defined(__aarch64__)
    case SimdPath::Neon: return true;
#elif defined(__wasm_simd128__)
    case SimdPath::Simd128: return true;
#endif
    default: return false;
    }
}

SimdPath configSimdBest() {
    for (SimdPath path :
         {SimdPath::Avx512, SimdPath::Avx2, SimdPath::Sse2, SimdPath::Neon, SimdPath::Simd128})
        if (configSimdRuns(path)) return path;
    return SimdPath::Scalar;
}

const char* configSimdName(SimdPath path) {
    switch (path) {
    case SimdPath::Best: return "best";
    case SimdPath::Scalar: return "scalar";
    case SimdPath::Sse2: return "sse2";
    case SimdPath::Avx2: return "avx2";
    case SimdPath::Avx512: return "avx512";
    case SimdPath::Neon: return "neon";
    case SimdPath::Simd128: return "simd128";
    }
    return "";
}
