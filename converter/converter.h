// The module converter: writes a module loaded in the converter's form (order entries holding
// track numbers, shared tracks and samples sharing pointers) as a ZTR file, version 8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/module.h"

constexpr uint8_t CVT_ZTR_VERSION = 8;
constexpr uint32_t CVT_INSTRUMENT_BYTES = 59;

// Writes the module beside its source as <drive><dir><name>.ZTR: 0 on success, -1 on failure.
// The file is written under a temporary name and renamed over the target only when complete, so a
// failed run leaves an existing ZTR file as it was; a target that is the source itself is refused.
// A failed write or close prints "Error writing to file %s\n" and deletes the partial file.
int16_t cvtWriteZtr(const Module* module, const char* sourcePath);

// The same file image, into memory (tests, fuzzing): 0, or -1 when the working lists cannot be had.
int16_t cvtWriteZtrTo(const Module* module, std::vector<uint8_t>& out);

// The output path for a source path: its drive, directory and base name with the extension ".ZTR".
std::string cvtOutputPath(const char* sourcePath);
// The temporary name the file is written under before it is renamed to `target`; never a name
// that resolves to `sourcePath`.
std::string cvtTemporaryPath(const std::string& target, const char* sourcePath);

// The whole program after the machine's boot: banner, messages, conversion; the exit status.
int cvtRun(int argc, char** argv);

// Injected failures for tests: dosWrite calls that would take the file past `writeLimitBytes`
// fail (a full disk), and the final close fails when `failClose` is set.
struct CvtTestFaults {
    int64_t writeLimitBytes = -1; // -1: no limit
    bool failClose = false;
};
void cvtSetFaultsForTest(const CvtTestFaults& faults);
void cvtResetForTest();
