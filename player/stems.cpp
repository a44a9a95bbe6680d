// Stems: beside the output file, a file per voice, each what the song plays with that voice alone.
// The machine plays a shadow of the ring for each; the mixer mixes each voice's channel alone into
// its shadow at the places the ring's frames go.
#include "mixer/mixer.h"
#include "pc/pc.h"
#include "player/loop.h"
#include "player/player.h"
#include "player/state.h"

#include <algorithm>

namespace {

struct StemsState {
    uint16_t count = 0; // the stems the output has: as many as the most voices a song had
};
StemsState stems;

} // namespace

void plyStemsForSong(uint16_t voices, const uint16_t* channels) {
    if (!plyState().settings.stems) return;
    voices = std::min<uint16_t>(voices, MIX_MAX_CHANNELS);
    if (voices > stems.count) {
        if (!pcOutputStems(SegOff{MIX_BUFFER_SEGMENT, 0}, MIX_STEM_SHADOW_BYTES, voices))
            pcExit(PC_EXIT_BAD_SETTING);
        stems.count = voices;
    }
    // A stem past this song's voices gets its silence.
    uint8_t* shadows[MIX_MAX_CHANNELS];
    uint16_t slots[MIX_MAX_CHANNELS];
    for (uint16_t s = 0; s < stems.count; ++s) {
        shadows[s] = pcOutputStemRing(s);
        slots[s] = channels && s < voices ? channels[s] : MIX_NO_CHANNEL;
    }
    mixSetStems(shadows, slots, stems.count);
}

uint16_t plyStemCount() {
    return stems.count;
}

void plyStemsResetForTest() {
    stems = StemsState{};
}
