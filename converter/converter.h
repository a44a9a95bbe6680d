// The module converter: writes a module loaded in the converter's form (order entries holding
// track numbers, shared tracks and samples sharing pointers) as a ZTR file, version 8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/module.h"

constexpr uint8_t CVT_ZTR_VERSION = 8;

// Writes the module beside its source as <drive><dir><name>.ZTR: 0 on success, -1 on failure.
// The file is written under a fresh temporary name of its own beside the target and renamed over it
// only when complete, so a failed or interrupted run leaves an existing ZTR file as it was and two
// runs at once never mix; a target that is the source itself or a folder is refused. A failed
// write or close prints "Error writing to file %s\n" and deletes the partial file. Every failure
// says why in one line on standard error.
int16_t cvtWriteZtr(const Module* module, const char* sourcePath);

// The same file image, into memory (tests, fuzzing): 0, or -1 when the working lists cannot be had.
int16_t cvtWriteZtrTo(const Module* module, std::vector<uint8_t>& out);

// The output path for a source path: its drive, directory and base name with the extension ".ZTR".
std::string cvtOutputPath(const char* sourcePath);
// The temporary file the last cvtWriteZtr wrote to (gone once it returned).
std::string cvtLastTemporaryPath();

// The format of a source that none of the player's own formats recognises and that the module
// library reads ("S3M", "XM", "IT", a MOD with its channel count, ...; without the library, that
// of an S3M, XM or IT signature); empty for any other source. `file` is open on `source`.
std::string cvtForeignFormat(int file, const char* source);

// The whole program after the machine's boot: banner, messages, conversion; the exit status.
int cvtRun(int argc, char** argv);

// Injected failures for tests: dosWrite calls that would take the file past `writeLimitBytes`
// fail (a full disk), the final close fails when `failClose` is set, and `signal` is raised when
// a write would take the file past `signalAtBytes` (an interruption in the middle of the file).
struct CvtTestFaults {
    int64_t writeLimitBytes = -1; // -1: no limit
    bool failClose = false;
    int64_t signalAtBytes = -1; // -1: none
    int signal = 0;
};
void cvtSetFaultsForTest(const CvtTestFaults& faults);
void cvtResetForTest();
