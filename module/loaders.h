// The format loaders and their converter forms. Each takes a DOS file handle open for reading
// and a module whose name, channelCount and channelOrder detection has filled in; it returns 0
// or a negative MOD_ERR_* code and leaves whatever it allocated in the module for modFree.
#pragma once

#include <cstdint>

#include "module/module.h"

// The player's forms: optimisation as modLoadFlags bit 0 says, order slots linked to tracks.
int16_t modLoadMod(int file, Module* m);
int16_t modLoadStm(int file, Module* m);
int16_t modLoadZtr(int file, Module* m);

// The converter's detection: STM by 0x1A 0x02 at 28, then 4-channel MOD by "M.K.", "M!K!", "FLT4"
// or "4CHN" at 1080, or as a 15-instrument file (ZTR and MODs of other channel counts are not
// recognised). Sets type, name, channelCount 4 and the 4-channel order.
uint8_t modDetectConverter(int file, Module* m);
// The converter's forms: 4 channels only (else MOD_ERR_INVALID), optimisation always on, no
// linking: order entries keep their trackNumbers and their `tracks` stay null.
int16_t modLoadModConverter(int file, Module* m);
int16_t modLoadStmConverter(int file, Module* m);
// Detection and loading in the converter's form together: 0, a loader's error, or
// MOD_ERR_INVALID when the converter does not recognise the file. The caller frees on failure.
int16_t modLoadConverterForm(int file, Module* m);

// Releases everything the module owns (each shared block once) and clears its pointers and
// counts; the record itself stays.
void modFreeContents(Module* m);

// Track conversion of one channel of one 1024-byte pattern block, and the storing of the
// event buffer as a track (both use the working state of the load in progress).
Track modConvertModTrack(const uint8_t* block, uint8_t channel, Module* m);
// The same for one channel of a row-interleaved pattern of `channels` cells a row.
Track modConvertModCells(const uint8_t* pattern, uint8_t channels, uint8_t channel, Module* m);
Track modConvertStmTrack(const uint8_t* block, uint8_t channel, Module* m);
Track modStoreTrack(Module* m, uint16_t n);

// Clears the working state of loading and the globals, for tests.
void modResetForTest();
