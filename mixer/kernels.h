// The mixer's one seam between the host's processors: the kernel table it mixes with, chosen once
// at set-up from the vector path the machine settings name (the widest the processor runs unless
// KLV_SIMD says otherwise).
#pragma once

#include "mixer/mixloops.h"
#include "pc/config.h"

// The vector kernels of a path (they hand what they do not take to the 32-bit loops), or nullptr
// where this build has none for it: the scalar path, or another architecture's.
const MixKernels* mixVectorKernels(SimdPath path);

// The table for a set-up: the 16- or 32-bit register loops, the 32-bit ones replaced by the path's
// vector kernels where it has them; the pattern repeat is the path's whatever the loops.
MixKernels mixChooseKernels(SimdPath path, bool bits32);

// A vector kernel takes calls of at least this many frames and steps below 2.
constexpr uint16_t MIX_VECTOR_MIN_FRAMES = 16;
