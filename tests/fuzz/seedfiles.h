// Small valid modules of every format, each using what its loader and playback can meet: every
// effect, short and long loops, shared tracks and samples. The seeds of the fuzz targets and the
// starting points of the header table test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixtures/fixtures.h"

namespace klvfuzz {

// `channels` 0: 8 for "FLT8", else 4.
klvfix::ModFile seedMod(const std::string& signature = "M.K.", int channels = 0);
// The 4-channel seed as a 15-instrument file without a signature.
klvfix::ModFile seedFifteen();
klvfix::StmFile seedStm();
klvfix::ZtrFile seedZtr(uint8_t version = 8);

// Every seed by file name ("mk.mod", "flt8.mod", "6chn.mod", "fifteen.mod", "v1.ztr", ...).
std::vector<std::pair<std::string, klvfix::Bytes>> seedFiles();

} // namespace klvfuzz
