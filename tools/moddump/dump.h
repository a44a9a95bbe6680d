// The JSON form of a loaded module: ASCII only, blocks numbered by first appearance.
#pragma once

#include <string>

#include "module/module.h"
#include "pc/host/decoder.h"

// `converterForm`: order slots give the raw track numbers, and fileSize is 0.
std::string dumpModule(const Module& m, bool converterForm);
std::string dumpError(int16_t code);
// A file the module library plays: its format, title, tracker and counts as the library gives them.
std::string dumpForeign(const DecoderInfo& info);
