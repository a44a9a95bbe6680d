// The volume tables: one channel's contribution per volume row and sample byte, already divided
// by the number of channels sharing an output side so that their sum needs no clipping.
#include "mixer/mixloops.h"

// Row 1 is 2 and row 32 is 31: the scale the mixed output was always made with.
const uint16_t mixVolumeMultiplier[MIX_VOLUME_ROWS] = {0,  2,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                       11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                       22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 31};

void mixBuildVolumeTables(uint16_t channelCount) {
    MixerState& m = mixState();
    const int32_t perSide = m.device.stereo == 1 ? (channelCount + 1) / 2 : channelCount;
    const int32_t divisor = 32 * perSide;
    if (divisor == 0) return;
    const int32_t half = divisor / 2;
    for (unsigned row = 0; row < MIX_VOLUME_ROWS; ++row) {
        const int32_t multiplier = mixVolumeMultiplier[row];
        // contribution = (s x multiplier + half) / divisor for s = 0..128, the quotient carried from
        // one s to the next (the multiplier is below the divisor: at most one step a time) instead
        // of 8448 divisions at every start. A negative s gives the negated value of -s, since
        // the half is subtracted there and the division truncates toward zero.
        int32_t quotient = 0, remainder = half; // half < divisor
        for (int32_t s = 0; s <= 128; ++s) {
            if (s < 128) {
                m.addTable[row][128 + s] = uint8_t(quotient);
                m.setTable[row][128 + s] = uint8_t(quotient + 0x80);
            }
            if (s > 0) {
                m.addTable[row][128 - s] = uint8_t(-quotient);
                m.setTable[row][128 - s] = uint8_t(-quotient + 0x80);
            }
            remainder += multiplier;
            if (remainder >= divisor) {
                remainder -= divisor;
                ++quotient;
            }
        }
    }
}

const uint8_t* mixAddRow(uint8_t row) {
    return mixState().addTable[row < MIX_VOLUME_ROWS ? row : 0];
}

const uint8_t* mixSetRow(uint8_t row) {
    return mixState().setTable[row < MIX_VOLUME_ROWS ? row : 0];
}
