// The host side of the card's output: nothing, an audio file written through libsndfile, or the
// host's audio device through SDL2. Both libraries are loaded at run time, only when needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class AudioSinkKind : uint8_t { Null, File, Live };

struct AudioFormat {
    uint32_t rateHz = 0;
    uint8_t channels = 0;
};

// Prepares the sink: loads the library it needs; a file must be creatable, a device must open
// (at the expected format; it is opened again when the output begins at another one).
// false, with the reason, when the host cannot provide it.
bool audioOpen(AudioSinkKind kind, const std::string& path, AudioFormat expected, std::string& why);
// The output's format, once, before its first frame.
void audioBegin(AudioFormat format);
// Whole frames of 8-bit unsigned samples, interleaved.
void audioWrite(const uint8_t* frames, uint32_t bytes);
// Finalises the file (an output that never began gives an empty file at the expected format),
// or plays out what the device still holds and closes it. A file is written under a temporary
// name beside its target and takes the target's place only when `keep` is set and every write,
// the finalisation and the close succeeded; otherwise the target stays as it was. False when the
// output failed (said once on standard error).
bool audioClose(bool keep = true);
// A write to an output file has failed: the program should end, and no file is kept.
bool audioFailed();

// Stems: more files beside an open file output, one per path (from stem 0; paths of stems already
// open are skipped, so a longer list adds stems), each made as safely as the output's own and
// written at its format; they begin with it (a stem added later begins at once), and a failure of
// any is the output's. At the close every file replaces its target only when all of them are
// whole. False, with the reason, when the output is not a file or a stem's file cannot be made.
bool audioOpenStems(const std::vector<std::string>& paths, std::string& why);
uint16_t audioStems();
void audioWriteStem(uint16_t stem, const uint8_t* frames, uint32_t bytes);
// From a signal handler: finalises the file at once; the device is left alone.
void audioEmergencyClose();

// Live output's pacing: how far emulated time may move now, sleeping first while the device
// queue holds about its target ahead of what is heard.
uint64_t audioLiveQuantumMicros(uint64_t emulatedNowMicros);

struct AudioLiveStats {
    uint64_t queuedBytes = 0; // handed to the device queue
    uint64_t playedBytes = 0; // taken from it by the device
    uint64_t underruns = 0;   // times the device found the queue dry while output was playing
};
AudioLiveStats audioLiveStats();
