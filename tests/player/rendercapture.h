// Every chunk the play loop renders, captured by wrapping the mixer's render at link time (the
// executable links with -Wl,--wrap=_Z9mixRendert), and kept in a file when the player ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/config.h"
#include "player/player.h"

namespace plytest {

struct RenderedChunk {
    int16_t song = -1;  // the list entry playing
    uint32_t tick = 0;  // the player's elapsed ticks when it was rendered (the chunk's tick + 1)
    bool split = false; // it passed the ring's end, so that it was mixed in two calls
    uint32_t muted = 0; // the player's muted voices as it rendered, the first 32 (bit 0: voice 1)
    std::vector<uint8_t> bytes;
};

// The player ends the process: at exit the chunks go to the file, and the test machine is replaced
// by a quiet one so that the output file is finalised.
void captureRendersInto(const std::string& path);
std::vector<RenderedChunk> loadRenders(const std::string& path);
std::vector<uint8_t> joined(const std::vector<RenderedChunk>& chunks);
// A run of the player in this process, as a death test (the player ends the process): the list
// played once into a WAV file, with the settings given.
struct PlaySetup {
    CardKind card = CardKind::SbPro;
    uint16_t rate = 16000;
    std::vector<std::string> modules;
    std::vector<ScriptedKey> keys;
    int64_t startMicros = 0;
    int32_t subsong = 0;
    bool libraryEngine = false;
    std::vector<int> mute, solo; // voices from 1
    bool soloing = false;
};
// What it rendered, chunk by chunk, and what its file holds.
struct PlayRun {
    std::vector<RenderedChunk> chunks;
    std::vector<uint8_t> played;
};
PlayRun runPlayer(const PlaySetup& setup);
// Voices from 1 as the settings hold them.
VoiceSet voiceSet(const std::vector<int>& voices);

// The sound of a WAV file: its data chunk.
std::vector<uint8_t> wavData(const std::vector<uint8_t>& file);

} // namespace plytest
