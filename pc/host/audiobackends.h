// The two real sinks behind pc/host/audio.h.
#pragma once

#include <dlfcn.h>

#include <string>

#include "pc/host/audio.h"

// Both sinks' libraries are opened at run time, so that the programs start and render WAV
// files without them; once all its functions are found a library stays loaded.
// Opens file; if it cannot be, why says "cannot load <what> (<the loader's reason>)".
inline void* hostOpenLibrary(const char* file, const char* what, std::string& why) {
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* err = dlerror();
        why = std::string("cannot load ") + what + " (" + (err ? err : file) + ")";
    }
    return library;
}

template <typename F>
bool hostFindFunction(void* library, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
}

// For a library that lacks a function the programs need: closes it, says so and returns false.
inline bool hostLibraryLacks(void* library, const char* file, const char* what, std::string& why) {
    why = std::string(what) + " " + file + " lacks a function it needs";
    dlclose(library);
    return false;
}

// The output's files: sink 0 is the main one, then its stems, 1 on, each opened after the one
// before it and written as the main one is. Opening sink 0 starts a new output.
bool audioFileOpen(uint16_t sink, const std::string& path, AudioFormat expected, std::string& why);
void audioFileBegin(AudioFormat format); // every file; a stem opened later begins at once
void audioFileWrite(uint16_t sink, const uint8_t* frames, uint32_t bytes);
// Every file at once: each replaces its target only when all of them are whole.
bool audioFileClose(bool keep);
bool audioFileFailed(); // any of them
uint16_t audioFileStems();
// Makes every size limit of the file formats this many bytes of sound (0: their own), so that a
// test sees what a file of 4 GiB would do: the WAV writer's RF64, another format's failure.
void audioFileLimitForTest(uint64_t soundBytes);
void audioFileEmergencyClose();

// The host's audio device: SDL2 natively (audiosdl.cpp), the page's audio worklet in a web page
// (web/audiolive.cpp).
bool audioDeviceOpen(AudioFormat expected, std::string& why);
void audioDeviceBegin(AudioFormat format);
void audioDeviceWrite(const uint8_t* frames, uint32_t bytes);
void audioDeviceClose();
uint64_t audioDeviceQuantumMicros(uint64_t emulatedNowMicros);
AudioLiveStats audioDeviceStats();
