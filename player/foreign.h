// Songs in the formats the library plays (S3M, XM, IT and the rest): loaded into the decoder,
// played through the same ring and card as the engine's, and shown on the same status line.
#pragma once

#include <cstdint>

// Loads the file the own loaders did not recognise: 0, or the MOD_ERR_ code to report. A file
// with an S3M, XM or IT signature on a machine without the library gets one more line on
// standard error, naming it by `path`; it is read by `hostPath`, its host spelling, when given.
int16_t plyForeignLoad(const char* path, const char* hostPath = nullptr);
bool plyForeignActive();
void plyForeignFree();
// Its song: plyLibrarySong (songsource.h).

void plyForeignResetForTest();
