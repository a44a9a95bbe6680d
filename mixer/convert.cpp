// The sign flip of sample data stands alone so that the converter can link it without the mixer.
#include "mixer/mixer.h"

void mixConvertSample(uint8_t* sample, uint16_t length) {
    if (!sample) return;
    for (uint16_t i = 0; i < length; ++i)
        sample[i] ^= 0x80;
}
