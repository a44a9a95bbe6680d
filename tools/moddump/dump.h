// The JSON form of a loaded module: ASCII only, blocks numbered by first appearance.
#pragma once

#include <string>

#include "module/module.h"

// `converterForm`: order slots give the raw track numbers, and fileSize is 0.
std::string dumpModule(const Module& m, bool converterForm);
std::string dumpError(int16_t code);
