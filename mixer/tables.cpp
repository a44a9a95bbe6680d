// The volume tables: one channel's contribution per volume row and sample byte, already divided
// by the number of channels sharing an output side so that their sum needs no clipping.
#include "mixer/mixloops.h"

// Row 1 is 2 and row 32 is 31: the scale the mixed output was always made with.
const uint16_t mixVolumeMultiplier[MIX_VOLUME_ROWS] = {0,  2,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                       11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 31};

namespace {

// The largest numerator a table divides, s x multiplier + half, and the largest divisor.
constexpr uint32_t MAX_NUMERATOR = 128 * 31 + 16 * MIX_MAX_CHANNELS;
constexpr uint32_t MAX_DIVISOR = 32 * MIX_MAX_CHANNELS;
constexpr unsigned RECIPROCAL_SHIFT = 24;
// n x ceil(2^24 / d) >> 24 equals n / d whenever n x d < 2^24, and the product fits 32 bits.
static_assert(uint64_t(MAX_NUMERATOR) * MAX_DIVISOR < (uint64_t(1) << RECIPROCAL_SHIFT));
static_assert(uint64_t(MAX_NUMERATOR) * ((uint64_t(1) << RECIPROCAL_SHIFT) / 32 + 1) <= UINT32_MAX);

// The factor with which a rounding multiply, (a x f + 2^14) >> 15, gives q(a) for every a up to
// 128: near multiplier x 1024 / perSide, the quotient's own factor. Trying every such factor for
// every channel count and row found one within one of the ceiling of that value (the tests check
// every byte the vector kernels compute).
template <typename Quotient>
uint16_t mixFindScale15(uint32_t multiplier, uint32_t perSide, const Quotient& quotient) {
    const uint32_t ceiling = (multiplier * 1024 + perSide - 1) / perSide;
    for (const int32_t offset : {0, -1, 1}) {
        const uint32_t f = uint32_t(int32_t(ceiling) + offset);
        if (f > 0x7FFF) continue;
        bool exact = true;
        for (uint32_t a = 0; a <= 128 && exact; ++a)
            exact = ((a * f + 0x4000) >> 15) == quotient(a);
        if (exact) return uint16_t(f);
    }
    return 0;
}

} // namespace

void mixBuildVolumeTables(uint16_t channelCount) {
    MixerState& m = mixState();
    const uint32_t perSide = m.device.stereo == 1 ? (channelCount + 1u) / 2 : channelCount;
    if (perSide == 0 || perSide > MIX_MAX_CHANNELS) return;
    const uint32_t divisor = 32 * perSide;
    const uint32_t half = divisor / 2;
    // A multiply by the reciprocal instead of a division: exact here (see above), and the loops
    // have neither a division nor a branch that depends on the data, so that they vectorise.
    const uint32_t reciprocal = ((uint32_t(1) << RECIPROCAL_SHIFT) + divisor - 1) / divisor;
    for (unsigned row = 0; row < MIX_VOLUME_ROWS; ++row) {
        const uint32_t multiplier = mixVolumeMultiplier[row];
        const auto contribution = [&](uint32_t size) {
            return uint8_t(((size * multiplier + half) * reciprocal) >> RECIPROCAL_SHIFT);
        };
        // contribution = (s x multiplier + half) / divisor for the sample byte's s. A negative s
        // gives the negated value of -s, since the half is subtracted there and the division
        // truncates toward zero. Each half in a forward loop of its own: a loop reading the
        // other half backwards stays scalar.
        uint8_t* add = m.addTable[row];
        uint8_t* set = m.setTable[row];
        for (uint32_t column = 0; column < 128; ++column) {
            const uint8_t q = contribution(128 - column);
            add[column] = uint8_t(-q);
            set[column] = uint8_t(0x80 - q);
        }
        for (uint32_t s = 0; s < 128; ++s) {
            const uint8_t q = contribution(s);
            add[128 + s] = q;
            set[128 + s] = uint8_t(q + 0x80);
        }
        m.volumeScale15[row] = mixFindScale15(multiplier, perSide, contribution);
    }
}

const uint8_t* mixAddRow(uint8_t row) {
    return mixState().addTable[row < MIX_VOLUME_ROWS ? row : 0];
}

const uint8_t* mixSetRow(uint8_t row) {
    return mixState().setTable[row < MIX_VOLUME_ROWS ? row : 0];
}

MixVolume mixVolumeRow(uint8_t row, bool setRow) {
    const MixerState& m = mixState();
    return {setRow ? m.setTable[row] : m.addTable[row], m.volumeScale15[row], uint8_t(setRow ? 0x80 : 0)};
}
