// A loaded sample finished for the mixer: a loop too short to mix well repeated until it is not.
#include "module/samples.h"

#include <cstring>

#include "mixer/mixer.h"
#include "module/loadstate.h"
#include "pc/pc.h"

bool modIsShortLoop(Instrument& in) {
    if (in.loopEnd == NO_LOOP) return false;
    if (in.loopStart == in.loopEnd) {
        in.loopEnd = NO_LOOP;
        return false;
    }
    // A loop whose start lies beyond its end is left as read.
    return in.loopStart < in.loopEnd && in.loopEnd - in.loopStart < 64;
}

uint16_t modLengthenedEnd(const Instrument& in) {
    uint32_t loop = uint32_t(in.loopEnd - in.loopStart);
    uint32_t k = 64 / loop;
    uint32_t room = (0xFFFEu - in.loopStart) / loop; // at least 1: loopEnd is at most 65534
    if (k > room) k = room;
    return uint16_t(in.loopStart + k * loop);
}

void modRepeatLoop(Instrument& in, uint16_t newEnd) {
    uint32_t loop = uint32_t(in.loopEnd - in.loopStart);
    for (uint32_t at = uint32_t(in.loopStart) + loop; at + loop <= newEnd; at += loop)
        std::memcpy(in.sample + at, in.sample + in.loopStart, loop);
    in.length = newEnd;
    in.loopEnd = newEnd;
}

void modFinishSample(Module* m, uint8_t index) {
    Instrument& in = m->instruments[index];
    mixConvertSample(in.sample, in.length);
    if (!modState.optimize) return;
    for (uint8_t j = 0; j < index; ++j) {
        const Instrument& other = m->instruments[j];
        if (other.sample && other.length == in.length &&
            std::memcmp(other.sample, in.sample, in.length) == 0) {
            pcFree(in.sample);
            m->memorySize -= in.length;
            in.sample = other.sample;
            return;
        }
    }
}
