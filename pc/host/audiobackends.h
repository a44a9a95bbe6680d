// The two real sinks behind pc/host/audio.h.
#pragma once

#include <string>

#include "pc/host/audio.h"

bool audioFileOpen(const std::string& path, AudioFormat expected, std::string& why);
void audioFileBegin(AudioFormat format);
void audioFileWrite(const uint8_t* frames, uint32_t bytes);
bool audioFileClose(bool keep);
bool audioFileFailed();
void audioFileEmergencyClose();

bool audioSdlOpen(AudioFormat expected, std::string& why);
void audioSdlBegin(AudioFormat format);
void audioSdlWrite(const uint8_t* frames, uint32_t bytes);
void audioSdlClose();
uint64_t audioSdlQuantumMicros(uint64_t emulatedNowMicros);
AudioLiveStats audioSdlStats();
