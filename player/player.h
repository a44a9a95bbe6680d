// The player front end: command line and module list, the play loop, and cooperation with
// DesqView and MS Windows.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

// Voices are a module's channels as a tracker numbers them (bit 0 for voice 1), for --mute, --solo,
// --stems and the keys that mute.
constexpr uint16_t PLY_MAX_VOICES = 256;
using VoiceSet = std::bitset<PLY_MAX_VOICES>;

struct PlayerSettings {
    uint16_t rate = 16000; // requested sampling rate in Hz
    uint16_t port = 0;     // 0 = not given
    uint16_t irq = 0;      // 0 = not given
    bool looping = true;
    bool scramble = false;
    bool showHelp = false;
    // Beyond the letters: --start, where every song starts (microseconds, on the status line's
    // clock), and --subsong, the one subsong of a file to play (from 1; 0: all of them in order).
    int64_t startMicros = 0;
    int32_t subsong = 0;
    // --mute and --solo (a voice muted: in muteVoices, or soloing and not in soloVoices), --stems
    // (a file per voice beside the output), --engine=library (MOD and STM through the library).
    VoiceSet muteVoices, soloVoices;
    bool solo = false;
    bool stems = false;
    bool libraryEngine = false;
};

constexpr int PLY_LIST_SLOTS = 256;
// Host paths may be longer than DOS's 79 characters; a name that does not fit is skipped.
constexpr size_t PLY_PATH_BYTES = 4096;

struct ModuleList {
    char* paths[PLY_LIST_SLOTS] = {}; // full upper-case paths, each allocated to its exact length
    // The same files as the host spells them, for opening: names that differ only in case are
    // different files on this host.
    char* hostPaths[PLY_LIST_SLOTS] = {};
    int16_t count = 0;
};

// The command-line stage: banner, options, list, scrambling, help and checks. Ends the player
// itself (exit code 0 or 1) when there is nothing to play or an argument is wrong.
void plyParseCommandLine(int argc, const char* const* argv);
void plyAddModule(const char* word);
// Rewrites the name in `buffer` as the full path of an existing file, as the host spells it (an
// exact spelling first, else one without regard to case): 0, or -1 when none exists.
// PLY_NAME_TOO_LONG when the file exists but its full path does not fit.
constexpr int16_t PLY_NAME_TOO_LONG = -2;
int16_t plyResolvePath(char* buffer, size_t bufferBytes = PLY_PATH_BYTES);
void plyShowHelp();
[[noreturn]] void plyFatal(const char* message);

// The pseudo-random generator used for scrambling: values 0..32767.
void plySeedRandom(uint32_t seed);
uint16_t plyRandom();
// A seed from the host's time of day, different from run to run.
uint32_t plyHostSeed();

// The play loop and what it calls.
[[noreturn]] void plyRun();
int16_t plyLoadModule(const char* path);
// The same, opening the file by the host's spelling and naming it by the list's in messages.
int16_t plyLoadModuleAt(const char* hostPath, const char* shownPath);
// True when the own loaders refused a file (error: modLoad's) as none of their formats: only such
// a file goes to the library.
bool plyForTheLibrary(int16_t error);
// The song that plays goes to the other engine, at the time it stands (MOD and STM files, which
// both the own engine and the library play); false when it cannot.
bool plySwitchEngine();
// The line that says why a module did not load (modLastError's code).
void plyReportLoadError(int16_t error, const char* path);
[[noreturn]] void plyQuit();
void plyRestoreStereo();

// Multitasker cooperation. The player record's mtMode: 0 none, 1 DesqView, 2 MS Windows.
constexpr uint8_t MT_NONE = 0;
constexpr uint8_t MT_DESQVIEW = 1;
constexpr uint8_t MT_WINDOWS = 2;

uint16_t dvDetect();
uint16_t mtDetectWindows();
void mtBeginCritical();
void mtEndCritical();
void mtReleaseSlice();
void dvPause();
void dvBeginCritical();
void dvEndCritical();

// Processor class: 0 8086/8088, 1 80286, 3 80386, 7 80486 or later.
constexpr uint16_t CPU_286 = 0x01;
constexpr uint16_t CPU_386 = 0x02;
constexpr uint16_t CPU_486 = 0x04;
uint16_t cpuDetectClass();

void plyResetForTest();
