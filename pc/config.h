// The machine settings, read from the environment (KLV_*) once at boot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class OutputKind : uint8_t { Live, Null, File };
enum class CardKind : uint8_t { SbPro, Sb, None };
enum class CpuClass : uint8_t { I8086, I286, I386, I486 };
enum class MultitaskerKind : uint8_t { None, DesqView, WindowsEnhanced, WindowsStandard, Windows386 };
// The host's vector instructions the mixer may use: Best is the widest this processor runs.
enum class SimdPath : uint8_t { Best, Scalar, Sse2, Avx2, Avx512, Neon, Simd128 };

// The byte the ESC key gives: the programs end on it, and the keyboard gives it once no key will
// ever come.
constexpr uint8_t KEY_ESC = 27;
constexpr uint8_t KEY_ENTER = 13;

struct ScriptedKey {
    uint64_t atMicros = 0;      // emulated time since boot
    std::vector<uint8_t> bytes; // what the program reads (an extended key is 0, scan code)
    bool scrollLock = false;    // toggles Scroll Lock instead of delivering bytes
};

struct MachineConfig {
    OutputKind output = OutputKind::Live;
    std::string outputPath; // OutputKind::File

    CardKind card = CardKind::SbPro;
    uint16_t cardPort = 0x220;
    uint8_t cardIrq = 7;
    uint8_t cardDma = 1;
    uint16_t dspVersion = 0x0302; // major << 8 | minor; 0x0201 for a plain card unless given

    std::vector<ScriptedKey> keys; // ascending time

    CpuClass cpu = CpuClass::I486;

    MultitaskerKind multitasker = MultitaskerKind::None;
    uint8_t mtMajor = 0; // DesqView default 2.60, Windows enhanced default 3.10
    uint8_t mtMinor = 0;

    bool consoleCp437 = false; // KLV_CONSOLE=cp437: raw bytes

    std::optional<uint64_t> memoryCapBytes; // KLV_MEMORY (KiB in the variable)

    bool status = true;                    // KLV_STATUS: the status line on a terminal
    std::optional<uint64_t> secondsMicros; // KLV_SECONDS: ESC at this emulated time

    SimdPath simd = SimdPath::Best; // KLV_SIMD: the host's vector path the mixer takes

    std::optional<uint32_t> seed; // KLV_SEED: a fixed seed for a program's random numbers
};

// The extensions an output file may have (lower case, without the dot), as the audio-file
// writer supports them; null-terminated. Checked here without loading the library.
extern const char* const AUDIO_FILE_EXTENSIONS[];
bool configOutputExtensionSupported(const std::string& extension);

// Parses one variable's value into config; false (with message) when it does not parse.
// Exposed so that tests can check every setting's grammar.
bool configParse(const char* name, const char* value, MachineConfig& config, std::string& message);

// Reads every KLV_* variable; on a setting that does not parse, prints a one-line message naming
// the variable on standard error and exits with status 2.
MachineConfig configFromEnvironment();

// Whether this processor (and this build's architecture) runs a vector path; Best and Scalar
// always run. The widest path that runs, and a path's setting name.
bool configSimdRuns(SimdPath path);
SimdPath configSimdBest();
const char* configSimdName(SimdPath path);

// The configuration the machine was booted with.
const MachineConfig& pcConfig();
